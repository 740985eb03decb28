/*
 * Closes a held descriptor on destruction and compares its current state with values noted
 * earlier.
 */
#include "pkg/http/handler.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace http {

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenFile::ExpectUnchanged(std::int64_t size, std::int64_t mtime_sec, std::int64_t mtime_nsec) {
  expected_ = true;
  size_ = size;
  mtime_sec_ = mtime_sec;
  mtime_nsec_ = mtime_nsec;
}

bool OpenFile::Changed() const {
  if (!expected_) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return true;
  // Nanoseconds are compared too, so a same-size rewrite within one second can still show.
  return st.st_size != size_ || st.st_mtim.tv_sec != mtime_sec_ ||
         st.st_mtim.tv_nsec != mtime_nsec_;
}

}  // namespace http
