#pragma once

// Reading a request body for the handler API: in pieces, never past a limit. Everything that
// reads a body (Req::Body, forms, JSON) goes through here, so how the body reaches the
// process is one concern of one file.

#include <cstdint>
#include <functional>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"

namespace vorn {

// The message of a body past its limit.
inline constexpr std::string_view kBodyTooLarge = "http: request body too large";

// The default body limit of routes: 1 MiB.
inline constexpr std::uint64_t kDefaultBodyLimit = 1 << 20;

// Hands the body to piece in order, in pieces of at most 64 KiB. A body longer than limit
// fails with kBodyTooLarge before any piece of it is handed over when its length is declared,
// or as soon as it passes the limit; a failure of piece stops the reading and is returned.
errors::Result<> ReadBodyPieces(http::Request& request, std::uint64_t limit,
                                const std::function<errors::Result<>(std::string_view)>& piece);

// Answers 413 for a body past its limit and closes the connection after the answer, unless
// something was answered already.
void RefuseTooLarge(http::ResponseWriter& w);

}  // namespace vorn
