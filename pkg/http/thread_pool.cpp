/*
 * Runs queued jobs on detached threads that share one State, whose mutex guards the queue and the
 * counters. Submit queues a job, then wakes a waiting thread, starts another or leaves the job for
 * a busy one; Run is each thread's loop. Nothing joins the threads, so an owner calls Stop and
 * then WaitForThreads to learn that they have ended.
 */
#include "pkg/http/thread_pool.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

namespace http {

ThreadPool::ThreadPool(std::size_t max_threads, std::function<void(std::string_view)> log)
    : state_(std::make_shared<State>()), log_(std::move(log)) {
  state_->max_threads = std::max<std::size_t>(1, max_threads);
}

bool ThreadPool::Submit(std::function<void()> job) {
  bool reached = false;
  std::size_t threads = 0;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // A notified thread counts as idle until it wakes, hence the comparison with the whole queue:
    // with one idle thread, a second quick job finds 1 >= 2 false and another thread is started.
    if (state_->idle >= state_->jobs.size()) {
      state_->wake.notify_one();
      return true;
    }
    if (state_->threads < state_->max_threads) {
      try {
        // The thread's own copy of the pointer keeps State alive after the pool is destroyed.
        std::thread([state = state_] { Run(*state); }).detach();
        ++state_->threads;
      } catch (const std::system_error&) {
        // Out of threads: the job waits for a busy thread to come free.
      }
    } else if (!state_->at_bound) {
      state_->at_bound = true;
      reached = true;
    }
    threads = state_->threads;
  }
  if (reached && log_) {
    log_("http: all " + std::to_string(threads) +
         " threads are busy (the bound is max_threads, VORN_MAX_THREADS): requests wait for a "
         "handler to return");
  }
  return threads > 0;
}

void ThreadPool::Stop() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

bool ThreadPool::WaitForThreads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, timeout, [&] { return state_->threads == 0; });
}

bool ThreadPool::HasThreads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads > 0;
}

void ThreadPool::Run(State& s) {
  std::unique_lock lock(s.mutex);
  for (;;) {
    ++s.idle;
    bool woke = s.wake.wait_for(lock, std::chrono::seconds(30),
                                [&] { return !s.jobs.empty() || s.stopping; });
    --s.idle;
    if (s.jobs.empty()) {
      if (!woke || s.stopping) break;
      continue;
    }
    auto job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    job();
    // Destroys the job's captures while the mutex is free, so that their destructors may call
    // Submit without deadlock.
    job = nullptr;
    lock.lock();
    if (s.jobs.empty()) s.at_bound = false;
  }
  --s.threads;
  s.ended.notify_all();
}

}  // namespace http
