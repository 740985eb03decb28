#pragma once

// Threads for the server's event loops. Each loop has one thread at a time; when a handler
// holds that thread too long the loop gets another one from here, and the held thread comes
// back once its handler returns. An idle thread takes the next job; when none is idle a new
// thread is started, up to a bound: past it the job waits for a thread to come free, and one
// line says so each time the bound is reached. Threads that stay idle for a while end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace http {

class ThreadPool {
 public:
  // log receives the line printed when all max_threads threads are busy and a job waits.
  ThreadPool(std::size_t max_threads, std::function<void(std::string_view)> log);

  // False when no thread exists to run the job (none could be started): it then waits for
  // one. With some threads busy but none startable, the job waits for a busy one to come free.
  bool Submit(std::function<void()> job);

  // Idle threads end; busy ones end after their job.
  void Stop();

  // After Stop: waits until every thread has ended, at most for timeout. False when some
  // thread is still busy.
  bool WaitForThreads(std::chrono::milliseconds timeout);

  bool HasThreads() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;
    std::size_t threads = 0;
    std::size_t max_threads = 0;
    bool at_bound = false;  // a job waited for want of a thread; cleared once none waits
    bool stopping = false;
  };

  static void Run(State& s);

  std::shared_ptr<State> state_;
  std::function<void(std::string_view)> log_;
};

}  // namespace http
