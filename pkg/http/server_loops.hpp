#pragma once

// The server's event loops and the watchdog that keeps them moving. Handlers run on their
// loop's thread; a handler that holds that thread longer than its time on the loop keeps the
// thread to itself, and the loop goes on with a new thread from the pool, so the loop's other
// connections wait about that long at the most.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pkg/http/server_asio.hpp"
#include "pkg/http/thread_pool.hpp"

namespace http::detail {

// What the loops keep of a connection, whichever protocol it speaks.
class ServedConnection {
 public:
  virtual ~ServedConnection() = default;
  // Ends the connection at once.
  virtual void Close() = 0;
  // Ends it when its current deadline (header, idle, write) has passed.
  virtual void CheckDeadline(Clock::time_point now) = 0;
  // At shutdown: ends it when it has nothing in progress, or tells the peer it is ending.
  virtual void CloseIfIdle() = 0;
};

// One event loop and the connections it serves.
struct Worker {
  asio::io_context context{1};
  asio::steady_timer ticker{context};
  std::unordered_map<ServedConnection*, std::shared_ptr<ServedConnection>> connections;
  // Handlers run on the loop's thread. The turn is odd while that thread runs one; every
  // handler start and end moves it on by one, and so does the watchdog when it gives the loop
  // a new thread (the thread in the handler learns of it when it tries to move the turn on).
  std::atomic<std::uint64_t> turn{0};
  std::atomic<std::int64_t> handler_since{0};  // steady nanoseconds at the current handler's start
};

// The calling thread's share in serving a loop, while it runs that loop.
struct LoopRun {
  Worker& worker;
  std::uint64_t turn;
  bool replaced = false;
  // The rest of the exchange whose handler outlasted this thread's turn, for the loop's new
  // thread. Posted from outside the loop's call stack, so that the loop wakes up for it.
  std::function<void()> handover;
};

class EventLoops {
 public:
  // count 0: one loop per processor the process may run on. max_threads bounds the loops'
  // threads together with the threads held by handlers (never below the loops plus one); log
  // receives the line printed when the bound is reached.
  EventLoops(unsigned count, std::chrono::microseconds handler_time_on_loop,
             std::size_t max_threads, std::function<void(std::string_view)> log);
  ~EventLoops();
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  std::size_t size() const { return workers_.size(); }
  Worker& operator[](std::size_t i) { return *workers_[i]; }
  auto begin() { return workers_.begin(); }
  auto end() { return workers_.end(); }

  // The loop the calling thread runs, or null when it runs none.
  static LoopRun* CurrentRun();

  // Starts a thread for every loop and the watchdog. False when they cannot be started.
  bool Start();
  // Stops the watchdog and the loops; their threads end once their handlers return.
  void Stop();
  // After Stop: waits for the loops' threads, at most for timeout. False when some is busy.
  bool WaitForThreads(std::chrono::milliseconds timeout);
  bool HasThreads() const { return pool_.HasThreads(); }

  // Around a handler run on run's loop thread. LeaveHandler is false when the loop was handed
  // to another thread while the handler ran.
  void EnterHandler(LoopRun& run);
  static bool LeaveHandler(LoopRun& run);
  // The handler on run's thread is about to wait (for a request body, a slow client): the loop
  // goes on with a new thread at once, as when the watchdog finds the handler over its time.
  void Release(LoopRun& run);

 private:
  // Runs worker's loop on the calling thread until the watchdog hands the loop to another
  // thread or the loop stops.
  void RunLoop(Worker& worker, std::uint64_t turn);
  bool StartLoopThread(Worker& worker, std::uint64_t turn);
  void Watch();
  void StopWatchdog();

  std::vector<std::unique_ptr<Worker>> workers_;
  std::chrono::microseconds handler_time_on_loop_;
  ThreadPool pool_;

  // The watchdog looks at the loops every few hundred microseconds while handlers run, and
  // sleeps while none has run for a while; the first handler after that wakes it.
  std::thread watchdog_;
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool watch_stop_ = false;
  std::atomic<bool> watchdog_asleep_{false};
};

}  // namespace http::detail
