#include "pkg/vorn/server.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pkg/http/server.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/utils/args.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

std::vector<std::string>& startNotices() {
  static std::vector<std::string> notices;
  return notices;
}

}  // namespace

void AddStartNotice(std::string line) {
  startNotices().push_back(std::move(line));
}

void StartServer() {
  http::Mux& router = Router();
  router.Freeze();

  http::ServerSettings settings;
  settings.address = ":" + utils::Args().at(1);
  // Every request, the static files and application routes alike, runs on the event loop
  // that read it; the server hands a loop whose handler blocks to a new thread.
  settings.handler = [&router](http::ResponseWriter& w, http::Request& r) {
    router.ServeHTTP(w, r);
  };
  settings.handle_signals = true;
  http::Server server(std::move(settings));

  std::fputs("Server Running\n", stdout);
  for (const std::string& notice : startNotices()) {
    std::fwrite(notice.data(), 1, notice.size(), stdout);
    std::fputc('\n', stdout);
  }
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
