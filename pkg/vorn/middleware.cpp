#include "pkg/vorn/middleware.hpp"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "pkg/http/error_reply.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/vorn/crossorigin.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

// Written during start-up only; requests read it without locks once `serving` is set.
std::vector<middlewareHandler>& Chain() {
  static std::vector<middlewareHandler> chain;
  return chain;
}

std::atomic<bool> serving{false};

void RunChain(Req& req, Res res, const RouteHandler& handler) {
  // Load first: a store on every request would make all threads fight over one cache line.
  if (!serving.load(std::memory_order_relaxed)) serving.store(true, std::memory_order_relaxed);
  for (const middlewareHandler& middleware : Chain()) {
    if (!middleware(req, res)) return;
  }
  handler(req, res);
}

}  // namespace

void AddMiddleware(middlewareHandler handler) {
  if (serving.load(std::memory_order_relaxed)) {
    logger::Fatal("vorn: AddMiddleware called after serving started");
  }
  Chain().push_back(std::move(handler));
}

http::Handler WrapRoute(RouteHandler handler) {
  return [handler = std::move(handler)](http::ResponseWriter& w, http::Request& request) {
    if (auto allowed = CrossOrigin().Check(request); !allowed) {
      http::Error(w, allowed.error().message, 403);
      return;
    }
    Req req;
    req.Construct(request);
    Res res;
    res.Construct(w, request);
    RunChain(req, res, handler);
  };
}

void Route(std::string_view pattern, RouteHandler handler) {
  if (auto added = Router().Handle(pattern, WrapRoute(std::move(handler))); !added) {
    logger::Fatal(added.error().message);
  }
}

const std::vector<middlewareHandler>& MiddlewareList() {
  return Chain();
}

void ResetMiddlewareForTesting() {
  Chain().clear();
  serving.store(false);
}

}  // namespace vorn
