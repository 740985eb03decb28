#include "pkg/vorn/server.hpp"

#include <cstdio>
#include <cstdlib>

#include "pkg/http/server.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/utils/args.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

// The static route and the router's own answers (redirects, 404, 405) never block, so they
// run on the event-loop threads; application routes run on the handler pool, where a handler
// that sleeps or waits costs only its own thread.
bool RunsInline(const http::Mux& router, const http::Request& request) {
  http::Selection selection = router.Select(request);
  return selection.answer != http::Selection::Answer::kHandler ||
         selection.pattern == kStaticPattern;
}

}  // namespace

void StartServer() {
  http::Mux& router = Router();
  router.Freeze();

  http::ServerSettings settings;
  settings.address = ":" + utils::Args().at(1);
  settings.handler = [&router](http::ResponseWriter& w, http::Request& r) {
    router.ServeHTTP(w, r);
  };
  settings.run_inline = [&router](const http::Request& r) { return RunsInline(router, r); };
  settings.handle_signals = true;
  http::Server server(std::move(settings));

  std::fputs("Server Running\n", stdout);
  std::fflush(stdout);
  if (auto served = server.Serve(); !served) {
    logger::Fatal("Server error: " + served.error().message);
  }
  std::fflush(nullptr);
  // A handler that outlived the shutdown time still runs: end the process without running
  // the destructors of what it may be using.
  if (!server.Drained()) std::_Exit(0);
}

}  // namespace vorn
