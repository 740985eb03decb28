#pragma once

// The access log: one line per request in the combined log format, followed by the time the
// request took in seconds:
//
//   127.0.0.1 - - [21/Dec/2026:07:05:09 +0100] "GET /notes?q=a HTTP/1.1" 200 1532 "-" "curl/7.88.1"
//   0.000412
//
// The request line, referrer and user agent are written as sent, with `"`, `\` and bytes
// outside printable ASCII escaped (\", \\, \xHH), so a line can neither be split nor forged.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/request.hpp"

namespace vorn {

// What one line says.
struct AccessEntry {
  const http::Request* request = nullptr;
  int status = 200;
  std::uint64_t bytes = 0;
  std::chrono::system_clock::time_point start;
  std::chrono::nanoseconds duration{0};
};

// The line for an entry, with its line end; the time in the process's local zone.
std::string FormatAccessLine(const AccessEntry& entry);

class AccessLog {
 public:
  // "-": standard output; anything else a file path, opened for appending (created 0640).
  static errors::Result<std::unique_ptr<AccessLog>> Open(std::string_view where);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // Writes the entry's line in one write, so lines of concurrent requests never mix.
  void Write(const AccessEntry& entry);
  // Opens the path again (after the file was moved away by log rotation); the old file is
  // closed. Writers never see a closed descriptor: the new file takes the old one's number.
  errors::Result<> Reopen();

 private:
  AccessLog(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;  // empty for standard output
  int fd_;
};

}  // namespace vorn
