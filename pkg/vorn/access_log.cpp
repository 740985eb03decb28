/*
 * Formats finished requests as log lines and appends them to a file or to standard output. Open
 * picks the descriptor, Write builds a whole line through FormatAccessLine and hands it to the
 * kernel, and Reopen puts a new file behind the same descriptor number. An empty path_ stands for
 * standard output, which is neither reopened nor closed here.
 */
#include "pkg/vorn/access_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorn {

namespace {

// Works on single bytes, so a newline becomes \x0a and a two-byte UTF-8 letter such as é becomes
// \xc3\xa9.
void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    // Where char is signed, a byte of 0x80 or more would be negative and index kHex before its
    // start.
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
}

void AppendQuotedOrDash(std::string& out, std::string_view text) {
  out += '"';
  if (text.empty()) {
    out += '-';
  } else {
    AppendEscaped(out, text);
  }
  out += '"';
}

// "[21/Dec/2026:07:05:09 +0100]"
void AppendTime(std::string& out, std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::size_t n = std::strftime(text, sizeof text, "[%d/%b/%Y:%H:%M:%S %z]", &local);
  out.append(text, n);
}

// The client's address without its port: "127.0.0.1:5000" → "127.0.0.1", "[::1]:5000" → "::1".
std::string_view HostOf(std::string_view address) {
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    if (close != std::string_view::npos) return address.substr(1, close - 1);
  }
  std::size_t colon = address.rfind(':');
  // Only a lone colon separates a port. With several, the text is a bare IPv6 address such as ::1
  // and is returned whole.
  if (colon != std::string_view::npos && address.find(':') == colon) {
    return address.substr(0, colon);
  }
  return address.empty() ? "-" : address;
}

}  // namespace

std::string FormatAccessLine(const AccessEntry& entry) {
  const http::Request& r = *entry.request;
  std::string line;
  line.reserve(256);
  AppendEscaped(line, HostOf(r.remote_addr));
  line += " - - ";
  AppendTime(line, entry.start);
  line += " \"";
  AppendEscaped(line, r.method);
  line += ' ';
  AppendEscaped(line, r.target);
  line += " HTTP/";
  line += std::to_string(r.version_major);
  line += '.';
  line += std::to_string(r.version_minor);
  line += "\" ";
  line += std::to_string(entry.status);
  line += ' ';
  // The combined format writes a dash, not 0, for an empty body.
  line += entry.bytes == 0 ? std::string("-") : std::to_string(entry.bytes);
  line += ' ';
  AppendQuotedOrDash(line, r.header.Get("Referer"));
  line += ' ';
  AppendQuotedOrDash(line, r.header.Get("User-Agent"));
  char duration[32];
  // Any nanosecond count fits the 32 bytes, as its seconds have at most ten digits, so n is the
  // full length.
  int n = std::snprintf(duration, sizeof duration, " %.6f\n",
                        std::chrono::duration<double>(entry.duration).count());
  line.append(duration, static_cast<std::size_t>(n));
  return line;
}

errors::Result<std::unique_ptr<AccessLog>> AccessLog::Open(std::string_view where) {
  // The dash never reaches path_: the empty path tells the destructor and Reopen to leave the
  // descriptor alone.
  if (where == "-") return std::unique_ptr<AccessLog>(new AccessLog("", STDOUT_FILENO));
  std::string path(where);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) {
    return errors::Fail("access log " + path + ": " + std::strerror(errno));
  }
  return std::unique_ptr<AccessLog>(new AccessLog(std::move(path), fd));
}

AccessLog::~AccessLog() {
  if (!path_.empty()) ::close(fd_);
}

void AccessLog::Write(const AccessEntry& entry) {
  std::string line = FormatAccessLine(entry);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk or a closed pipe loses lines, not requests
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

errors::Result<> AccessLog::Reopen() {
  if (path_.empty()) return {};
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return errors::Fail("access log " + path_ + ": " + std::strerror(errno));
  // dup3 swaps the file behind fd_ in one step: a write in flight goes to the old file or
  // the new one, never to a closed descriptor.
  int swapped = ::dup3(fd, fd_, O_CLOEXEC);
  // Kept before close, which may overwrite errno. The temporary descriptor is closed either way:
  // after a successful dup3, fd_ refers to the same open file.
  int saved = errno;
  ::close(fd);
  if (swapped < 0) return errors::Fail("access log " + path_ + ": " + std::strerror(saved));
  return {};
}

}  // namespace vorn
