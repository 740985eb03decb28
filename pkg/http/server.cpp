/*
 * Runs an HTTP server over several event loops. Loop 0 owns the acceptor and the signal set, while
 * each accepted connection is assigned to one loop, which starts it, checks its deadlines and
 * closes it when idle. Serve queues the first work, starts the threads and blocks until Shutdown
 * is called; it then waits a limited time for open connections and threads. The connection count
 * and the stop condition are shared under one mutex, and an atomic flag lets the loops see the
 * stop without locking.
 */
#include "pkg/http/server.hpp"

#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "pkg/http/reload.hpp"
#include "pkg/http/server_connection.hpp"
#include "pkg/http/server_impl.hpp"
#include "pkg/http/server_listener.hpp"
#include "pkg/logger/line.hpp"

namespace http {

using detail::Clock;
using detail::Connection;
using detail::error_code;
using detail::Worker;
namespace asio = detail::asio;
using tcp = detail::tcp;

namespace {

ServerSettings WithDefaults(ServerSettings settings) {
  if (!settings.log) settings.log = logger::Print;
  return settings;
}

}  // namespace

Server::Impl::Impl(ServerSettings s)
    : settings(WithDefaults(std::move(s))),
      loops(settings.io_threads, settings.handler_time_on_loop, settings.max_threads,
            settings.log) {
  acceptor = std::make_unique<tcp::acceptor>(loops[0].context);
  if (settings.handle_signals) {
    // Until Serve catches them: a signal that has no use must not end the process meanwhile.
    IgnoreOperatorSignals();
  }
}

errors::Result<void> Server::Impl::Listen() {
  if (auto bound = detail::BindAndListen(*acceptor, settings.address); !bound) return bound;
  listening = true;
  return {};
}

void Server::Impl::Accept() {
  // Connections go to the loops in turn. The socket is created on the target loop, although the
  // accept itself completes on the acceptor's loop.
  Worker& target = loops[next_worker++ % loops.size()];
  acceptor->async_accept(target.context, [this, &target](const error_code& ec, tcp::socket socket) {
    if (stopping.load()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors and the like: try again shortly rather than spin.
      auto retry = std::make_shared<asio::steady_timer>(loops[0].context);
      retry->expires_after(std::chrono::milliseconds(50));
      retry->async_wait([this, retry](const error_code&) {
        if (!stopping.load()) Accept();
      });
      return;
    }
    {
      // Counted before the post below, so that Serve cannot see zero while a connection is still
      // on its way to its loop. ConnectionClosed takes it off again.
      std::lock_guard lock(mutex);
      ++open_connections;
    }
    auto accepted = Clock::now();
    asio::post(target.context, [this, &target, accepted, socket = std::move(socket)]() mutable {
      auto connection = std::make_shared<Connection>(*this, target, std::move(socket), accepted);
      target.connections.emplace(connection.get(), connection);
      // Shutdown may have gone through this loop's connections before this one was added, so the
      // flag is checked again.
      if (stopping.load()) return connection->Close();
      connection->Start();
    });
    Accept();
  });
}

// A quarter of the shortest timeout, held between 10 ms and 1 s: 2 s gives 500 ms, 20 ms gives 10
// ms and 10 s gives 1 s. A passed deadline is noticed at the next tick, so this is also roughly
// how late it can be.
Clock::duration Server::Impl::TickInterval() const {
  auto shortest =
      std::min({settings.read_header_timeout, settings.idle_timeout, settings.write_timeout});
  auto interval = shortest / 4;
  return std::clamp<Clock::duration>(interval, std::chrono::milliseconds(10),
                                     std::chrono::seconds(1));
}

void Server::Impl::Tick(Worker& worker) {
  worker.ticker.expires_after(TickInterval());
  worker.ticker.async_wait([this, &worker](const error_code& ec) {
    if (ec) return;
    auto now = Clock::now();
    // The copy keeps the iteration valid and each connection alive, should a call below remove it
    // from the map.
    std::vector<std::shared_ptr<detail::ServedConnection>> all;
    all.reserve(worker.connections.size());
    for (auto& [raw, connection] : worker.connections)
      all.push_back(connection);
    bool closing = stopping.load();
    for (auto& connection : all) {
      connection->CheckDeadline(now);
      // Catches connections that were busy when Shutdown went through them and have become idle
      // since.
      if (closing) connection->CloseIfIdle();
    }
    // Armed again only after the checks, so the ticks of one worker never overlap.
    Tick(worker);
  });
}

void Server::Impl::ConnectionClosed() {
  std::lock_guard lock(mutex);
  --open_connections;
  changed.notify_all();
}

// Only the first call has an effect. It starts the stop and returns; the waiting is done in Serve.
void Server::Impl::Shutdown() {
  {
    std::lock_guard lock(mutex);
    if (stopping_locked) return;
    stopping_locked = true;
    // Serve waits on stopping_locked under the mutex, while the loops read this atomic without it.
    stopping.store(true);
    changed.notify_all();
  }
  // Asio objects must not be used from two threads at once, so the acceptor and signals are closed
  // on the loop that owns them, and each worker's connections are visited on theirs.
  asio::post(loops[0].context, [this] {
    error_code ignored;
    acceptor->close(ignored);
    if (signals) signals->cancel(ignored);
  });
  for (auto& worker : loops) {
    asio::post(worker->context, [w = worker.get()] {
      std::vector<std::shared_ptr<detail::ServedConnection>> all;
      for (auto& [raw, connection] : w->connections)
        all.push_back(connection);
      for (auto& connection : all)
        connection->CloseIfIdle();
    });
  }
}

void Server::Impl::WaitForSignal() {
  // One wait delivers one signal, so the handler arms it again, except after SIGINT, SIGTERM or
  // the cancel in Shutdown.
  signals->async_wait([this](const error_code& ec, int number) {
    if (ec) return;
    if (number == SIGINT || number == SIGTERM) return Shutdown();
    // SIGHUP reloads what registered for it (a log to reopen, certificates), on a thread of
    // its own so that no loop waits for a file; SIGUSR1 and SIGUSR2 have no use here and are
    // ignored rather than ending the process.
    if (number == SIGHUP) {
      try {
        std::thread([] { RunReloadHooks(); }).detach();
      } catch (const std::system_error&) {
        settings.log("http: SIGHUP: no thread for the reload");
      }
    }
    WaitForSignal();
  });
}

errors::Result<void> Server::Impl::Serve() {
  if (!listening) {
    if (auto listened = Listen(); !listened) return listened;
  }
  // A peer that went away must show up as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (settings.handle_signals) {
    signals = std::make_unique<asio::signal_set>(loops[0].context);
    error_code ignored;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
      signals->add(number, ignored);
    WaitForSignal();
  }
  Accept();
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  // Without a guard a loop's run would return as soon as it had nothing left to do. The guards
  // last until Serve returns, so the loops have to be stopped explicitly.
  std::vector<Guard> guards;
  for (auto& worker : loops) {
    guards.emplace_back(worker->context.get_executor());
    Tick(*worker);
  }
  if (!loops.Start()) {
    loops.Stop();
    loops.WaitForThreads(settings.shutdown_timeout);
    return errors::Fail("http: cannot start the event-loop threads");
  }

  auto deadline = Clock::now() + settings.shutdown_timeout;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping_locked; });
    // The shutdown time counts from the request to stop, not from the start of serving.
    deadline = Clock::now() + settings.shutdown_timeout;
    // Ends early once the last connection has closed; otherwise the deadline cuts the wait off.
    changed.wait_until(lock, deadline, [&] { return open_connections == 0; });
  }
  loops.Stop();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The threads get what is left of the same deadline. If the connections used it all up, left is
  // zero or negative and 100 ms are granted instead.
  loops.WaitForThreads(std::max(left, std::chrono::milliseconds(100)));
  return {};
}

Server::Server(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server() {
  // A handler still running past the shutdown time holds on to the connection and its event
  // loop; they must outlive it, so they are left to the ending process.
  if (impl_ && impl_->loops.HasThreads()) (void)impl_.release();
}

errors::Result<void> Server::Listen() {
  return impl_->Listen();
}

int Server::Port() const {
  // Port 0 stands for "not listening yet" as well as for a failed query of the socket.
  if (!impl_->listening) return 0;
  error_code ec;
  auto endpoint = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

errors::Result<void> Server::Serve() {
  return impl_->Serve();
}

void Server::Shutdown() {
  impl_->Shutdown();
}

// While this is false, destroying the server leaves its state behind instead of freeing it.
bool Server::Drained() const {
  return !impl_->loops.HasThreads();
}

}  // namespace http
