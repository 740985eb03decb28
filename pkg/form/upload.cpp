/*
 * Holds one upload's bytes in bytes_ until they pass a threshold, then moves them to a temporary
 * file. A non-empty path_ marks that switch: Append then writes straight to fd_, and ReadAll opens
 * the file by name, so it still works after Close. The destructor closes and unlinks whatever is
 * left.
 */
#include "pkg/form/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace form {

namespace {

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// write may take only part of the data, so the loop drops what was accepted and goes on; an
// interrupted call is retried.
errors::Result<> WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errors::Fail(std::string("multipart: spool write: ") + std::strerror(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Upload::Upload(std::string field, std::string filename, std::string content_type)
    : field_(std::move(field)),
      filename_(std::move(filename)),
      content_type_(std::move(content_type)) {}

Upload::~Upload() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

errors::Result<> Upload::Spool() {
  // mkostemp overwrites the X's in place, so path then holds the real name.
  std::string path = TempDirectory() + "/vorn-upload-XXXXXX";
  // mkstemp creates the file with mode 0600: other users cannot read what was uploaded.
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errors::Fail(std::string("multipart: spool file: ") + std::strerror(errno));
  // Both are stored before writing, so the destructor removes the file even when the write fails.
  fd_ = fd;
  path_ = std::move(path);
  auto written = WriteAll(fd_, bytes_);
  // Swapping with a temporary frees the buffer, where clear() could keep its capacity.
  std::string().swap(bytes_);
  return written;
}

errors::Result<> Upload::Append(std::string_view data, std::uint64_t spool_threshold) {
  size_ += data.size();
  if (path_.empty()) {
    bytes_.append(data);
    // With a threshold of 10, ten bytes stay in memory and the eleventh moves them all.
    if (bytes_.size() <= spool_threshold) return {};
    return Spool();
  }
  if (fd_ < 0) return errors::Fail("multipart: upload already closed");
  return WriteAll(fd_, data);
}

errors::Result<> Upload::Close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  // Cleared first, so the destructor cannot close a number that may since belong to another file.
  fd_ = -1;
  if (::close(fd) != 0) {
    return errors::Fail(std::string("multipart: spool file: ") + std::strerror(errno));
  }
  return {};
}

errors::Result<std::string> Upload::ReadAll() const {
  if (path_.empty()) return bytes_;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Fail("multipart: " + path_ + ": " + std::strerror(errno));
  std::string out;
  out.resize(size_);
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

}  // namespace form
