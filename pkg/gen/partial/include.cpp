/*
 * Turns an element's src into the path of the template to load, and reads files whole through
 * POSIX calls, handing failures back as values.
 */
#include "pkg/gen/partial/include.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "pkg/errors/system.hpp"

namespace partial {

std::string IncludePath(std::string_view src) {
  if (src.starts_with('/')) src.remove_prefix(1);
  std::string path(src);
  if (const auto at = path.find(".tpl"); at != std::string::npos) path.replace(at, 4, ".gen.tpl");
  return path;
}

errors::Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Fail(errors::SystemFailure("open", path, errno));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt read before any data arrives; that is no failure, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // close may overwrite errno, so the code of the failed read is saved first.
      const int error = errno;
      ::close(fd);
      return errors::Fail(errors::SystemFailure("read", path, error));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace partial
