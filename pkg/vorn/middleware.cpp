/*
 * Builds the handler that each route is served through and keeps the process-wide middleware chain
 * and body limits it uses. A wrapped request passes the cross-origin check, gets an
 * ObservedWriter, a Req and a Res, and enters detail::RunAround with RunPass as the inner step.
 * RunPass runs the chain, then the route handler, and afterwards lets an error page answer a held
 * status. The first request through RunChain sets `serving`, which closes AddMiddleware; the limit
 * setters go by whether the router is frozen instead.
 */
#include "pkg/vorn/middleware.hpp"

#include <atomic>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "pkg/http/error_reply.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/logger/line.hpp"
#include "pkg/vorn/around.hpp"
#include "pkg/vorn/body.hpp"
#include "pkg/vorn/crossorigin.hpp"
#include "pkg/vorn/error_pages.hpp"
#include "pkg/vorn/observed_writer.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

// Written during start-up only; requests read it without locks once `serving` is set.
std::vector<middlewareHandler>& Chain() {
  static std::vector<middlewareHandler> chain;
  return chain;
}

std::atomic<bool> serving{false};
std::uint64_t default_body_limit = kDefaultBodyLimit;
constexpr std::uint64_t kDefaultBodyCeiling = 32 << 20;
std::uint64_t body_ceiling = kDefaultBodyCeiling;

// The ceiling can only grow here: from 32 MiB, a route limit of 1 GiB lifts it to 1 GiB, and a
// later 2 MiB leaves it there.
void RaiseCeiling(std::uint64_t bytes) {
  if (bytes > body_ceiling) body_ceiling = bytes;
}

void RunChain(Req& req, Res res, const RouteHandler& handler) {
  // Load first: a store on every request would make all threads fight over one cache line.
  if (!serving.load(std::memory_order_relaxed)) serving.store(true, std::memory_order_relaxed);
  for (const middlewareHandler& middleware : Chain()) {
    // Stopping here skips the later middleware and the handler alike; with an empty chain the
    // handler runs at once.
    if (!middleware(req, res)) return;
  }
  handler(req, res);
}

bool HeldForPage(int status) {
  return HasErrorPage(status);
}

// One request's pass through the route: what the innermost around-middleware runs.
struct Pass {
  Req& req;
  Res res;
  ObservedWriter& writer;
  const RouteHandler& handler;
};

void RunPass(void* pass_pointer) {
  Pass& pass = *static_cast<Pass*>(pass_pointer);
  try {
    RunChain(pass.req, pass.res, pass.handler);
  } catch (const std::exception& failure) {
    // With a page for 500 the failure is answered here, where the page can still be sent;
    // without one the server answers it as it always does.
    if (!HasErrorPage(500) || (pass.writer.Held() == 0 && pass.writer.Status() != 0)) throw;
    logger::Print("vorn: handler for " + pass.req.Pattern + " failed: " + failure.what());
    // Release has to come before the page, since a writer that holds a status drops the body
    // written to it. A handler that set a held 404 and then threw is answered with the 500 page.
    pass.writer.Release(500);
    RunErrorPage(500, pass.req, pass.res);
    return;
  }
  // Also reached when a middleware stopped the request after setting a held status, not only when
  // the handler ran.
  if (int held = pass.writer.Held(); held != 0) {
    pass.writer.Release(held);
    RunErrorPage(held, pass.req, pass.res);
  }
}

}  // namespace

void AddMiddleware(middlewareHandler handler) {
  if (serving.load(std::memory_order_relaxed)) {
    logger::Fatal("vorn: AddMiddleware called after serving started");
  }
  Chain().push_back(std::move(handler));
}

http::Handler WrapRoute(RouteHandler handler, RouteOptions options) {
  return [handler = std::move(handler), options](http::ResponseWriter& w, http::Request& request) {
    // The check comes before the ObservedWriter exists, so its 403 goes straight to w and no error
    // page or around-middleware sees it.
    if (auto allowed = CrossOrigin().Check(request); !allowed) {
      http::Error(w, allowed.error().message, 403);
      return;
    }
    ObservedWriter writer(w);
    writer.HoldStatuses(&HeldForPage);
    Req req;
    req.Construct(request);
    // The default is looked up per request, so a SetBodyLimit made after a route was registered
    // still applies to it when it has no limit of its own.
    req.Bind(writer, options.body_limit.value_or(default_body_limit));
    Res res;
    res.Construct(writer, request);
    // Pass refers to locals of this call and travels as an untyped pointer that RunPass casts
    // back, so it must not be kept after RunAround returns.
    Pass pass{req, res, writer, handler};
    detail::RunAround(req, res, writer, &RunPass, &pass);
  };
}

http::Handler WrapRoute(RouteHandler handler) {
  return WrapRoute(std::move(handler), RouteOptions{});
}

void Route(std::string_view pattern, RouteHandler handler, RouteOptions options) {
  if (options.body_limit) RaiseCeiling(*options.body_limit);
  if (auto added = Router().Handle(pattern, WrapRoute(std::move(handler), options)); !added) {
    logger::Fatal(added.error().message);
  }
  RecordRoutePattern(pattern);
}

void Route(std::string_view pattern, RouteHandler handler) {
  Route(pattern, std::move(handler), RouteOptions{});
}

void SetBodyLimit(std::uint64_t bytes) {
  if (RouterFrozen()) logger::Fatal("vorn: SetBodyLimit called after serving started");
  default_body_limit = bytes;
  RaiseCeiling(bytes);
}

void SetBodyCeiling(std::uint64_t bytes) {
  if (RouterFrozen()) logger::Fatal("vorn: SetBodyCeiling called after serving started");
  RaiseCeiling(bytes);
}

std::uint64_t BodyCeiling() {
  return body_ceiling;
}

std::uint64_t BodyLimit() {
  return default_body_limit;
}

const std::vector<middlewareHandler>& MiddlewareList() {
  return Chain();
}

void ResetMiddlewareForTesting() {
  // The router and the recorded route patterns are left as they are; InitRouter renews those.
  Chain().clear();
  serving.store(false);
  default_body_limit = kDefaultBodyLimit;
  body_ceiling = kDefaultBodyCeiling;
}

}  // namespace vorn
