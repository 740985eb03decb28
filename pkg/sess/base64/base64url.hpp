#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace sess::base64 {

// The bytes as base64url text (RFC 4648 section 5 alphabet) without "=" padding.
std::string EncodeURL(std::string_view data);

// Reads base64url text with or without padding; the standard alphabet ("+", "/") and correct
// padding are accepted too. Anything standard padded base64 rejects fails with
// "illegal base64 data at input byte N".
errors::Result<std::string> DecodeURL(std::string_view data);

// Reads only the one spelling EncodeURL writes: the base64url alphabet, no padding, no line
// ends, a length whose remainder by 4 is not 1, and the unused low bits of the last character
// zero. Every other text fails with "illegal base64 data at input byte N", so no two texts
// decode to the same bytes.
errors::Result<std::string> DecodeCanonicalURL(std::string_view data);

}  // namespace sess::base64
