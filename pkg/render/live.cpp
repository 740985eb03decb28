/*
 * Holds just the latest regeneration behind one mutex and wakes the waiters at each publish; a
 * waiter that lags skips the ones between.
 */
#include "pkg/render/live.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace render::live {

namespace {

std::mutex mutex;
std::condition_variable published;
Regeneration latest;

}  // namespace

void Publish(std::optional<errors::Error> failure) {
  {
    std::lock_guard lock(mutex);
    latest.number += 1;
    latest.failure = std::move(failure);
  }
  published.notify_all();
}

Regeneration Latest() {
  std::lock_guard lock(mutex);
  return latest;
}

Regeneration After(std::uint64_t seen, std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex);
  // The predicate is tested before waiting, so a number published earlier returns at once.
  published.wait_for(lock, bound, [seen] { return latest.number > seen; });
  return latest;
}

}  // namespace render::live
