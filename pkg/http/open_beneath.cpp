#include "pkg/http/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

namespace http {

namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer; reads of regular files ignore it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::string NameBelow(const std::string& rel) {
  return rel.empty() ? std::string(".") : rel;
}

int OpenDirectory(const std::string& dir) {
  return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Opens rel below the open directory dir_fd (named dir, for the fallback).
int OpenBelow(int dir_fd, const std::string& dir, const std::string& rel) {
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = rel.empty() ? "." : rel.c_str();
  int fd = static_cast<int>(::syscall(SYS_openat2, dir_fd, name, &how, sizeof how));
  if (fd >= 0) return fd;
  int error = errno;
  // Old kernels lack the call (ENOSYS); some container sandboxes refuse unknown calls (EPERM).
  if (error == ENOSYS || error == EPERM) return OpenBeneathByRealPath(dir, rel);
  return -error;
}

// The coarse monotonic clock: a few milliseconds of resolution are plenty for the recheck,
// and reading it costs less than the precise one.
std::int64_t SteadyNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::atomic<std::uint64_t> next_directory_id{1};

}  // namespace

int OpenBeneath(const std::string& dir, const std::string& rel) {
  int dir_fd = OpenDirectory(dir);
  if (dir_fd < 0) return -errno;
  int fd = OpenBelow(dir_fd, dir, rel);
  ::close(dir_fd);
  return fd;
}

// The directory's descriptor and identity.
struct HeldDirectory::Held {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

HeldDirectory::HeldDirectory(std::string dir, std::chrono::nanoseconds recheck)
    : dir_(dir.empty() ? std::string(".") : std::move(dir)),
      recheck_ns_(recheck.count()),
      id_(next_directory_id++) {}

HeldDirectory::~HeldDirectory() = default;

int HeldDirectory::Open(const std::string& rel) {
  std::int64_t now = SteadyNanos();
  std::int64_t due = next_check_.load(std::memory_order_relaxed);
  if (now >= due && next_check_.compare_exchange_strong(due, now + recheck_ns_)) CheckName();
  const Held* held = Current();
  if (held == nullptr) return OpenBeneath(dir_, rel);
  return OpenBelow(held->fd, dir_, rel);
}

// Each thread keeps a reference to the directory it used last, so that the common case takes
// no lock and touches no shared reference count. A replaced directory stays open until every
// thread that used it has moved on (a thread's reference goes when it next opens a file below
// another HeldDirectory, or ends).
const HeldDirectory::Held* HeldDirectory::Current() {
  struct Cached {
    std::uint64_t id = 0;
    std::uint64_t version = 0;
    std::shared_ptr<const Held> held;
  };
  thread_local Cached cached;
  std::uint64_t version = version_.load(std::memory_order_acquire);
  if (cached.id != id_ || cached.version != version) {
    std::lock_guard lock(mutex_);
    cached.id = id_;
    cached.version = version_.load(std::memory_order_relaxed);
    cached.held = held_;
  }
  return cached.held.get();
}

void HeldDirectory::CheckName() {
  struct stat named {};
  bool exists = ::stat(dir_.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
  std::lock_guard lock(mutex_);
  if (exists && held_ && held_->device == named.st_dev && held_->inode == named.st_ino) return;
  std::shared_ptr<Held> opened;
  if (exists) {
    int fd = OpenDirectory(dir_);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      opened = std::make_shared<Held>();
      opened->fd = fd;
      opened->device = st.st_dev;
      opened->inode = st.st_ino;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (!opened && !held_) return;
  held_ = std::move(opened);
  version_.fetch_add(1, std::memory_order_release);
}

int OpenBeneathByRealPath(const std::string& dir, const std::string& rel) {
  char real_dir[PATH_MAX];
  char real_file[PATH_MAX];
  if (!::realpath(dir.c_str(), real_dir)) return -errno;
  std::string full = std::string(real_dir) + "/" + NameBelow(rel);
  if (!::realpath(full.c_str(), real_file)) return -errno;
  std::string_view inside(real_file);
  std::string_view root(real_dir);
  bool beneath =
      inside == root || (inside.starts_with(root) && (root == "/" || inside[root.size()] == '/'));
  if (!beneath) return -EXDEV;
  // The real path has no links left; O_NOFOLLOW refuses one swapped in since.
  int fd = ::open(real_file, kOpenFlags | O_NOFOLLOW);
  return fd < 0 ? -errno : fd;
}

}  // namespace http
