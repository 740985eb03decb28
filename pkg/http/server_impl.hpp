#pragma once

// The server's state shared by its files: the settings, the event loops, the listener and the
// count of open connections that shutdown waits on.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "pkg/http/server.hpp"
#include "pkg/http/server_asio.hpp"
#include "pkg/http/server_loops.hpp"

namespace http {

struct Server::Impl {
  explicit Impl(ServerSettings s);

  errors::Result<void> Listen();
  errors::Result<void> Serve();
  void Shutdown();
  void WaitForSignal();
  void Accept();
  void Tick(detail::Worker& worker);
  void ConnectionClosed();
  detail::Clock::duration TickInterval() const;

  ServerSettings settings;
  detail::EventLoops loops;
  std::unique_ptr<detail::tcp::acceptor> acceptor;
  std::unique_ptr<detail::asio::signal_set> signals;
  std::size_t next_worker = 0;
  bool listening = false;

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping_locked = false;
  std::size_t open_connections = 0;
  std::atomic<std::size_t> body_memory{0};  // held by bodies being read whole
  std::atomic<bool> stopping{false};
};

}  // namespace http
