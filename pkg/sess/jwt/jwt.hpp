#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace sess::jwt {

// Signs the payload bytes as a compact HS256 token: header.payload.signature, each segment
// base64url without padding. Never fails; the result type matches Decode's.
errors::Result<std::string> Encode(std::string_view jsonStr, std::string_view key);

// Verifies a compact HS256 token and returns its payload bytes. The header segment is not
// inspected: only the signature over "header.payload" as received decides. The signature is
// compared in constant time, and the payload is decoded only after it matched. A segment that
// is not base64url prints "ERROR: <message>" on standard output (no line end) before failing.
errors::Result<std::string> Decode(std::string_view tokenStr, std::string_view key);

}  // namespace sess::jwt
