#pragma once

// The HTTP/1.x server: listens on an address, reads requests (keep-alive, pipelining), hands
// each to a Handler and sends the buffered answer. A request's body (Content-Length or
// chunked) is read when the handler asks for it (body.hpp), and "100 Continue" goes out then. I/O
// and handlers run on a few event loops, one thread each. A handler that holds its loop's thread
// longer than handler_time_on_loop (it sleeps, waits for a slow file, computes) keeps that thread
// to itself: the loop goes on with a new thread, so the loop's other connections are held up for
// about that long at the most.
//
//   http::ServerSettings settings;
//   settings.address = ":3000";
//   settings.handler = [](http::ResponseWriter& w, http::Request& r) { w.Write("hi"); };
//   http::Server server(std::move(settings));
//   if (auto listened = server.Listen(); !listened) { ... listened.error().message ... }
//   server.Port();                    // the bound port (useful with ":0")
//   auto served = server.Serve();     // blocks until Shutdown() or, if enabled, a signal

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"

namespace http {

struct ServerSettings {
  // "host:port" or ":port"; an empty host means every interface, IPv6 and IPv4 ([::] dual
  // stack, or 0.0.0.0 where IPv6 is unavailable). Port 0 takes an ephemeral port.
  std::string address = ":0";
  Handler handler;

  std::size_t max_header_bytes = 1 << 20;  // request line plus header fields; more: 431
  std::size_t max_body_bytes = 32 << 20;   // request body, whatever a handler allows; more: 413
  // Bytes that handlers collecting bodies whole (RequestBody::ReadAll) may hold in memory at
  // once, across all connections; a read past it fails and is answered 503.
  std::size_t max_body_memory = 256 << 20;
  std::chrono::milliseconds read_header_timeout{10'000};  // from a request's first byte
  std::chrono::milliseconds idle_timeout{120'000};        // keep-alive wait; also a stalled body
  std::chrono::milliseconds write_timeout{60'000};        // a write that makes no progress
  std::chrono::milliseconds shutdown_timeout{10'000};     // in-flight requests at shutdown

  // Event loops; 0 means one per processor the process may run on.
  unsigned io_threads = 0;
  // Threads at most: the event loops' and those that handlers hold (a handler that blocks,
  // streams or waits for a body keeps its thread, and its loop goes on with another). Past
  // it, a loop whose handler holds its thread waits for it, and so do that loop's requests;
  // one line is printed each time the bound is reached. At least the loops plus one.
  std::size_t max_threads = 256;
  // How long a handler may hold its event loop's thread before the loop is handed to a new
  // one (checked a few times within that time).
  std::chrono::microseconds handler_time_on_loop{3000};
  // A client that opens with the HTTP/2 connection preface is served HTTP/2 in clear text
  // (prior knowledge, as h2load and curl --http2-prior-knowledge do).
  bool http2_prior_knowledge = true;
  // The process's signals (its own server only): SIGINT and SIGTERM stop gracefully, SIGHUP
  // runs the reload hooks (reload.hpp), SIGUSR1 and SIGUSR2 are ignored. SIGPIPE is always
  // ignored while serving.
  bool handle_signals = false;
  // Where the server's own lines go (a handler's exception, a refused header field). Unset:
  // a time-stamped line on standard error.
  std::function<void(std::string_view)> log;
};

class Server {
 public:
  explicit Server(ServerSettings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. Failures read like "listen tcp :70000: invalid port" or
  // "listen tcp :3000: bind: address already in use".
  errors::Result<void> Listen();
  // The bound port once Listen succeeded, else 0.
  int Port() const;
  // Serves until Shutdown() (or a signal, when enabled); listens first when Listen was not
  // called. Returns once the in-flight requests have finished or shutdown_timeout passed.
  errors::Result<void> Serve();
  // Stops accepting, closes idle connections, lets in-flight requests finish. Safe from any
  // thread, also before Serve.
  void Shutdown();
  // After Serve returned: false when some handler was still running at the end of the
  // shutdown time (it keeps running on its thread; the process should end without tearing down
  // what that handler may still use).
  bool Drained() const;

  struct Impl;  // opaque: the event loops, their threads and connections

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
