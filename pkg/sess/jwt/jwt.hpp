#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace sess::jwt {

// Signs the payload bytes as a compact HS256 token: header.payload.signature, each segment
// base64url without padding. Never fails; the result type matches Decode's.
errors::Result<std::string> Encode(std::string_view jsonStr, std::string_view key);

// Verifies a compact HS256 token and returns its payload bytes. Exactly one spelling of a
// token is accepted: three segments, each in the canonical base64url form Encode writes (no
// padding, no "+" or "/", unused bits zero), a signature over "header.payload" as received,
// and a header that is JSON naming HS256 (see IsAcceptedHeader). The signature is compared in
// constant time; the header and the payload are decoded only after it matched. A segment that
// is not canonical base64url prints "ERROR: <message>" on standard output (no line end)
// before failing.
errors::Result<std::string> Decode(std::string_view tokenStr, std::string_view key);

// Decode with several keys: the token is accepted when its signature matches any of them
// (the current key and the keys still honoured during a key change).
errors::Result<std::string> Decode(std::string_view tokenStr,
                                   std::span<const std::string_view> keys);

}  // namespace sess::jwt
