#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace http {

// Opens the file rel (relative; "" is dir itself) for reading without resolving anything
// outside dir: symbolic links that stay inside are followed, a path that would leave dir
// fails with EXDEV (or ELOOP). Answers the descriptor, or -errno. Uses openat2 with
// RESOLVE_BENEATH; where the kernel or a sandbox refuses that call, falls back to
// OpenBeneathByRealPath.
int OpenBeneath(const std::string& dir, const std::string& rel);

// The fallback: resolves the real path and opens it only when it lies inside dir's real path.
int OpenBeneathByRealPath(const std::string& dir, const std::string& rel);

// A directory held open for OpenBeneath, so that opening a file below it is one call rather
// than three (open the directory, open the file, close the directory). The name is looked up
// again at most once a second: when it has come to name another directory (the old one was
// replaced or renamed), files are opened below the new one from then on; when it names
// nothing, opening behaves as OpenBeneath on the name. So a change of the directory itself is
// seen within a second (recheck), changes below it at once. Safe to use from many threads.
class HeldDirectory {
 public:
  explicit HeldDirectory(std::string dir,
                         std::chrono::nanoseconds recheck = std::chrono::seconds(1));
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  // As OpenBeneath(dir, rel).
  int Open(const std::string& rel);

 private:
  struct Held;
  const Held* Current();
  void CheckName();

  const std::string dir_;
  const std::int64_t recheck_ns_;
  const std::uint64_t id_;  // tells this directory's entry in a thread's cache from others
  std::atomic<std::uint64_t> version_{0};
  std::atomic<std::int64_t> next_check_{0};  // steady clock, ns
  std::mutex mutex_;
  std::shared_ptr<const Held> held_;  // under mutex_; empty while the name names no directory
};

}  // namespace http
