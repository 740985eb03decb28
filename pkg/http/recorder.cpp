/*
 * Collects a handler's answer in memory: the first write of any kind fixes the status and headers,
 * and plain bytes and file segments are appended to one body.
 */
#include "pkg/http/recorder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace http {

void ResponseRecorder::WriteHeader(int status) {
  if (fixed_) return;
  fixed_ = true;
  status_ = status;
  // Copied, so that later changes through header() do not show in SentHeader().
  sent_header_ = header_;
}

void ResponseRecorder::Write(std::string_view bytes) {
  WriteHeader(200);
  body_.append(bytes);
}

void ResponseRecorder::WriteFile(std::shared_ptr<OpenFile> file, std::uint64_t offset,
                                 std::uint64_t length) {
  WriteHeader(200);
  ++file_segments_;
  char buffer[16384];
  while (length > 0) {
    size_t want = length < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer;
    ssize_t got = ::pread(file->fd(), buffer, want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Keeps the first failure only; bytes read before it stay in the body.
      if (file_error_.empty()) {
        file_error_ = got < 0 ? std::strerror(errno) : "file ended before the segment did";
      }
      return;
    }
    body_.append(buffer, static_cast<size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
}

}  // namespace http
