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

}  // namespace sess::base64
