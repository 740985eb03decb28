#pragma once

#include <cstddef>
#include <string_view>

namespace http {

// How many leading bytes of a body DetectContentType looks at.
inline constexpr std::size_t kSniffLength = 512;

// The media type of a body judged from its first bytes (at most kSniffLength are considered),
// by the WHATWG MIME sniffing rules: HTML and XML markers, image, audio, video, font and
// archive signatures, PDF and PostScript, byte-order marks, then text versus binary. Always
// answers a type; "application/octet-stream" when nothing more specific fits.
std::string_view DetectContentType(std::string_view first_bytes);

}  // namespace http
