#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace vorn {

// A stage of the chain: true lets the request go on, false stops it there (the middleware
// then answered it).
using middlewareHandler = std::function<bool(Req&, Res)>;
// What a route runs once every middleware let the request through.
using RouteHandler = std::function<void(Req&, Res)>;

// What a route may set beside its pattern and handler.
struct RouteOptions {
  // The most body bytes its requests may send; unset: the process-wide limit (SetBodyLimit).
  std::optional<std::uint64_t> body_limit;
};

// Appends a middleware to the process-wide chain; the chain runs in append order. Start-up
// only: once a request has run the chain, a further registration ends the process through the
// fatal log line.
void AddMiddleware(middlewareHandler handler);

// Registers the handler under pattern with the process-wide router, wrapped so that each
// request passes the cross-origin protection (see crossorigin.hpp), builds a Req and a Res,
// runs the chain and then the handler. A pattern the router
// refuses ends the process through the fatal log line with the router's message.
void Route(std::string_view pattern, RouteHandler handler);
// The same with options: vorn::Route("POST /upload", Upload, {.body_limit = 1ull << 30}).
void Route(std::string_view pattern, RouteHandler handler, RouteOptions options);

// The body limit of routes that set none: 1 MiB unless changed here. Start-up only.
void SetBodyLimit(std::uint64_t bytes);
std::uint64_t BodyLimit();

// The most body bytes the server reads for any request, whatever a handler's SetBodyLimit
// says: 32 MiB, or the largest limit registered (SetBodyLimit, RouteOptions) when that is more.
// An application whose handlers raise their limit (an upload route) raises it here. Start-up
// only.
void SetBodyCeiling(std::uint64_t bytes);
std::uint64_t BodyCeiling();

// The route wrapper of Route, for one request: useful where a handler is served without the
// process-wide router.
http::Handler WrapRoute(RouteHandler handler);
http::Handler WrapRoute(RouteHandler handler, RouteOptions options);

// The chain as registered, in order.
const std::vector<middlewareHandler>& MiddlewareList();

// Empties the chain and allows registration again. Tests only.
void ResetMiddlewareForTesting();

}  // namespace vorn
