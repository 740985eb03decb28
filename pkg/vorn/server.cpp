/*
 * Builds and runs the application's HTTP server from the port argument and a few environment
 * variables. StartServer freezes the router, sets up the optional access log and metrics, picks
 * the request handler to match, then listens and serves until shutdown. Application requests go
 * through ServeRouted, which lets the router answer or runs a registered error page; with log or
 * metrics on, an ObservedWriter around the response supplies the status and body size to record.
 * The metrics have their own listener, started once the application's port is known and stopped
 * after the application server returns.
 */
#include "pkg/vorn/server.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/http/reload.hpp"
#include "pkg/http/server.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/logger/line.hpp"
#include "pkg/utils/args.hpp"
#include "pkg/vorn/access_log.hpp"
#include "pkg/vorn/error_pages.hpp"
#include "pkg/vorn/metrics.hpp"
#include "pkg/vorn/middleware.hpp"
#include "pkg/vorn/observed_writer.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

namespace {

// A function-local static is built on first use, so a notice can be added even during static
// initialization of another file. Nothing locks the vector.
std::vector<std::string>& startNotices() {
  static std::vector<std::string> notices;
  return notices;
}

}  // namespace

void AddStartNotice(std::string line) {
  startNotices().push_back(std::move(line));
}

void ServeRouted(const http::Mux& router, http::ResponseWriter& w, http::Request& r) {
  http::Selection selection = router.Select(r);
  // Select runs no handler, so a 404 that a route's handler writes itself is not caught here and
  // keeps its own body.
  bool page = (selection.answer == http::Selection::Answer::kNotFound ||
               selection.answer == http::Selection::Answer::kMethodNotAllowed) &&
              HasErrorPage(selection.status);
  if (!page) {
    router.Serve(w, r, std::move(selection));
    return;
  }
  // The router does not serve on this path, so Allow is copied over here, before the page can send
  // the headers.
  if (!selection.allow.empty()) w.header().Set("Allow", selection.allow);
  // What the page writes without a status of its own goes out with the one it answers.
  ObservedWriter page_writer(w);
  page_writer.Release(selection.status);
  Req req;
  req.Construct(r);
  Res res;
  res.Construct(page_writer, r);
  RunErrorPage(selection.status, req, res);
}

namespace {

// What watches every request when the settings ask for it.
struct Observers {
  std::unique_ptr<AccessLog> log;
  std::unique_ptr<Metrics> metrics;

  bool Any() const { return log || metrics; }

  // The status is a parameter because the writer alone cannot tell it: the caller passes 500 for a
  // handler that threw and 200 for one that sent none.
  void Record(const http::Request& r, const ObservedWriter& w,
              std::chrono::system_clock::time_point start, std::chrono::nanoseconds duration,
              int status) const {
    if (log) log->Write(AccessEntry{&r, status, w.BodyBytes(), start, duration});
    if (metrics) metrics->Record(r.pattern, status, w.BodyBytes(), duration);
  }
};

// VORN_MAX_THREADS: the server's thread bound, or 0 when unset (the server's default).
errors::Result<std::size_t> MaxThreadsFromEnvironment() {
  const char* text = std::getenv("VORN_MAX_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  std::size_t value = 0;
  std::string_view digits(text);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is not a digit, so "8x" leaves end short of the
  // text and is refused. "-1" fails as an unsigned value, and 0 is refused because it already
  // stands for unset.
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0) {
    return errors::Fail("VORN_MAX_THREADS=" + std::string(digits) +
                        ": want a positive whole number");
  }
  return value;
}

Observers ObserversFromEnvironment() {
  Observers observers;
  if (const char* where = std::getenv("VORN_ACCESS_LOG"); where != nullptr && *where != '\0') {
    auto log = AccessLog::Open(where);
    if (!log) logger::Fatal(log.error().message);
    observers.log = std::move(*log);
  }
  if (const char* metrics = std::getenv("VORN_METRICS"); metrics != nullptr && *metrics != '\0') {
    // Metrics receives its patterns once, before the first request: the static one, then those of
    // the routes.
    std::vector<std::string> patterns{std::string(kStaticPattern)};
    for (const std::string& pattern : RoutePatterns())
      patterns.push_back(pattern);
    observers.metrics = std::make_unique<Metrics>(patterns);
  }
  return observers;
}

// The metrics listener: its own server, on its own threads, answering GET /metrics.
class MetricsListener {
 public:
  // The handler keeps references to metrics and app_port, so both must outlive the listener;
  // app_port is read anew at each request.
  MetricsListener(const Metrics& metrics, std::string address, const int& app_port) {
    http::ServerSettings settings;
    settings.address = std::move(address);
    settings.io_threads = 1;
    settings.handler = [&metrics, &app_port](http::ResponseWriter& w, http::Request& r) {
      if (r.path != "/metrics") {
        w.header().Set("Content-Type", "text/plain; charset=utf-8");
        w.WriteHeader(404);
        w.Write("404 page not found\n");
        return;
      }
      w.header().Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
      w.Write(metrics.Text(OpenConnections(app_port)));
    };
    server_ = std::make_unique<http::Server>(std::move(settings));
  }

  // Listen runs on the caller's thread so that a bind failure can be returned; the thread starts
  // only after it succeeded.
  errors::Result<> Start() {
    if (auto listened = server_->Listen(); !listened) return listened;
    thread_ = std::thread([this] { (void)server_->Serve(); });
    return {};
  }

  // Shutdown has to come before join, which waits for Serve to return. The thread is not joinable
  // when Start failed or was not called, and joining it then would throw.
  ~MetricsListener() {
    server_->Shutdown();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

}  // namespace

void StartServer() {
  http::Mux& router = Router();
  router.Freeze();
  // Never destroyed: handler threads may still write to them while the process ends.
  static Observers& observers = *new Observers(ObserversFromEnvironment());
  if (observers.log) {
    // The hook needs no capture because observers is static. A failed reopen is only printed, and
    // the server goes on.
    http::AddReloadHook([] {
      if (auto reopened = observers.log->Reopen(); !reopened)
        logger::Print(reopened.error().message);
    });
  }

  http::ServerSettings settings;
  // at(1) throws when there is no port argument, so the arguments must have been checked before
  // this call.
  settings.address = ":" + utils::Args().at(1);
  settings.max_body_bytes = static_cast<std::size_t>(BodyCeiling());
  // Every request, the static files and application routes alike, runs on the event loop
  // that read it; the server hands a loop whose handler blocks to a new thread.
  if (!observers.Any()) {
    settings.handler = [&router](http::ResponseWriter& w, http::Request& r) {
      ServeRouted(router, w, r);
    };
  } else {
    settings.handler = [&router](http::ResponseWriter& w, http::Request& r) {
      // The wall clock says when the request began; the steady clock measures its duration, which
      // a clock adjustment must not distort.
      auto start = std::chrono::system_clock::now();
      auto started = std::chrono::steady_clock::now();
      ObservedWriter observed(w);
      try {
        ServeRouted(router, observed, r);
      } catch (...) {
        // An escaping exception is recorded as 500 whatever was already sent, then passed on for
        // the server to handle.
        observers.Record(r, observed, start, std::chrono::steady_clock::now() - started, 500);
        throw;
      }
      int status = observed.SentStatus() == 0 ? 200 : observed.SentStatus();
      observers.Record(r, observed, start, std::chrono::steady_clock::now() - started, status);
    };
  }
  settings.handle_signals = true;
  if (auto threads = MaxThreadsFromEnvironment(); !threads) {
    logger::Fatal(threads.error().message);
  } else if (*threads > 0) {
    settings.max_threads = *threads;
  }
  // The settings are moved away here, so every change to them has to come before.
  http::Server server(std::move(settings));

  // Printed before Listen, so a port that cannot be used still shows this line ahead of the fatal
  // one.
  std::fputs("Server Running\n", stdout);
  for (const std::string& notice : startNotices()) {
    std::fwrite(notice.data(), 1, notice.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Standard output is usually block-buffered in a pipe; without the flush a reader would not see
  // these lines while Serve blocks.
  std::fflush(stdout);
  if (auto listened = server.Listen(); !listened) {
    logger::Fatal("Server error: " + listened.error().message);
  }
  // Static because the metrics handler keeps a reference to it. It is set after Listen, since the
  // argument 0 gets its real port only then.
  static int app_port = 0;
  app_port = server.Port();
  std::unique_ptr<MetricsListener> metrics_listener;
  if (observers.metrics) {
    const char* allow = std::getenv("VORN_METRICS_PUBLIC");
    auto address = MetricsAddress(std::getenv("VORN_METRICS"),
                                  allow != nullptr && std::string_view(allow) == "1");
    if (!address) logger::Fatal(address.error().message);
    // Both listeners would bind (they allow address reuse), and loopback clients of the
    // application would reach the metrics instead.
    if (address->substr(address->rfind(':') + 1) == std::to_string(app_port)) {
      // The text after the last colon is compared, so "[::1]:8080" yields "8080".
      logger::Fatal("VORN_METRICS=" + *address + ": the application's own port");
    }
    metrics_listener = std::make_unique<MetricsListener>(*observers.metrics, *address, app_port);
    if (auto started = metrics_listener->Start(); !started) {
      logger::Fatal("metrics: " + started.error().message);
    }
  }
  if (auto served = server.Serve(); !served) {
    logger::Fatal("Server error: " + served.error().message);
  }
  // Stops and joins the metrics thread explicitly, because _Exit below would skip the destructor;
  // it would skip flushing the stdio streams too, hence the next line.
  metrics_listener.reset();
  std::fflush(nullptr);
  // A handler that outlived the shutdown time still runs: end the process without running
  // the destructors of what it may be using.
  if (!server.Drained()) std::_Exit(0);
}

}  // namespace vorn
