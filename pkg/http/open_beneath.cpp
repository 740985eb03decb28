#include "pkg/http/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace http {

namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer; reads of regular files ignore it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::string NameBelow(const std::string& rel) {
  return rel.empty() ? std::string(".") : rel;
}

}  // namespace

int OpenBeneath(const std::string& dir, const std::string& rel) {
  int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -errno;
  std::string name = NameBelow(rel);
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, dir_fd, name.c_str(), &how, sizeof how));
  int error = fd < 0 ? errno : 0;
  ::close(dir_fd);
  if (fd >= 0) return fd;
  // Old kernels lack the call (ENOSYS); some container sandboxes refuse unknown calls (EPERM).
  if (error == ENOSYS || error == EPERM) return OpenBeneathByRealPath(dir, rel);
  return -error;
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
