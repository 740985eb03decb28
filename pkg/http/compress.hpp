#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pkg/http/content_coding.hpp"

namespace http {

// The bytes in the given coding: a gzip member (zlib, level 6) or a Brotli stream (quality 9,
// for files compressed once and kept); identity returns them as they are. Nothing when the
// library fails (out of memory).
std::optional<std::string> Compress(ContentCoding coding, std::string_view bytes);

}  // namespace http
