#include "pkg/gen/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pkg/errors/system.hpp"

namespace gen {
namespace {

constexpr mode_t kCreatedFileMode = 0655;

std::atomic<WriteCall> writeCall{::write};
std::atomic<unsigned> temporaryCount{0};

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failure of the close itself can be reported.
  int release() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name in the target's own directory, so the rename stays on one file system. It starts with
// a dot and holds no ".tpl", so neither the static files nor a later generator walk take a
// file left behind by a crash for one of theirs.
std::string temporaryPathFor(const std::string& path) {
  return directoryOf(path) + ".vorn-write-" + std::to_string(::getpid()) + "-" +
         std::to_string(temporaryCount.fetch_add(1));
}

// The file a write through path lands in: the target of a symbolic link, so that replacing
// the file keeps the link.
std::string writtenPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

errors::Result<> writeAll(int fd, std::string_view data, const std::string& path) {
  const WriteCall write = writeCall.load();
  while (!data.empty()) {
    ssize_t put = write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errors::Fail(errors::SystemFailure("write", path, errno));
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace

errors::Result<std::string> ReadFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return errors::Fail(errors::SystemFailure("open", path, errno));
  std::string content;
  char buffer[64 * 1024];
  while (true) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errors::Fail(errors::SystemFailure("read", path, errno));
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

// Failures name path, the file the caller asked for, never the temporary one.
errors::Result<> WriteFile(const std::string& path, std::string_view data) {
  const std::string target = writtenPath(path);
  struct stat existing {};
  const bool existed = ::stat(target.c_str(), &existing) == 0;
  if (existed && S_ISDIR(existing.st_mode))
    return errors::Fail(errors::SystemFailure("open", path, EISDIR));

  TemporaryFile temporary(temporaryPathFor(target));
  FileDescriptor file(
      ::open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreatedFileMode));
  if (file.get() < 0) return errors::Fail(errors::SystemFailure("open", path, errno));
  if (existed && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
    return errors::Fail(errors::SystemFailure("chmod", path, errno));
  if (auto written = writeAll(file.get(), data, path); !written) return written;
  if (file.release() != 0) return errors::Fail(errors::SystemFailure("close", path, errno));
  if (::rename(temporary.path().c_str(), target.c_str()) != 0)
    return errors::Fail(errors::SystemFailure("rename", path, errno));
  temporary.keep();
  return {};
}

errors::Result<> SyncFileSystem(const std::string& dir) {
  FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return errors::Fail(errors::SystemFailure("open", dir, errno));
  if (::syncfs(directory.get()) != 0)
    return errors::Fail(errors::SystemFailure("sync", dir, errno));
  return {};
}

WriteCall SetWriteCallForTesting(WriteCall call) {
  return writeCall.exchange(call == nullptr ? ::write : call);
}

}  // namespace gen
