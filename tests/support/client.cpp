/*
 * Gives tests a blocking HTTP/1.1 client on a raw TCP socket, with the parser that cuts one
 * response from the front of the received bytes. ReadResponse parses buffer_, lets Fill read more
 * from the socket while the response is incomplete, and then erases just the bytes that were
 * consumed, so a second pipelined response stays for the next call. Connect starts with an empty
 * buffer, and Send, Fill and PeerClosed work on the descriptor it opened. Request runs one whole
 * exchange on a fresh connection.
 */
#include "tests/support/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

// Folds ASCII letters only; other bytes must match exactly. Equal sizes are checked first, so
// indexing b by a's length stays in range.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Finds the end of the next line starting at pos: returns the index of '\n' or npos.
size_t LineEnd(std::string_view bytes, size_t pos) {
  return bytes.find('\n', pos);
}

std::string_view LineAt(std::string_view bytes, size_t pos, size_t end) {
  std::string_view line = bytes.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Decodes a chunked body starting at pos. Returns the index after the body, or npos when
// incomplete.
size_t DecodeChunked(std::string_view bytes, size_t pos, std::string& body) {
  // Each round takes a size line, its data and the line end after the data. With
  // "5\r\nhello\r\n0\r\n\r\n" at pos 0, the data starts at 3, the next size line at 10, and the
  // empty line after the zero chunk makes the result 15.
  for (;;) {
    size_t end = LineEnd(bytes, pos);
    if (end == std::string_view::npos) return end;
    std::string_view size_line = LineAt(bytes, pos, end);
    // Cuts off a chunk extension; without a ';' find gives npos and substr keeps the whole line.
    // The size is hexadecimal, so "1a" means 26 bytes.
    size_line = size_line.substr(0, size_line.find(';'));
    size_t size = std::stoul(std::string(Trim(size_line)), nullptr, 16);
    pos = end + 1;
    if (size == 0) {
      // Trailer fields up to an empty line.
      for (;;) {
        end = LineEnd(bytes, pos);
        if (end == std::string_view::npos) return end;
        bool empty = LineAt(bytes, pos, end).empty();
        pos = end + 1;
        if (empty) return pos;
      }
    }
    // Chunks decoded so far stay in body, but ParseResponse drops that Response and decodes from
    // the start on its next call.
    if (bytes.size() < pos + size) return std::string_view::npos;
    body.append(bytes.substr(pos, size));
    pos += size;
    end = LineEnd(bytes, pos);
    if (end == std::string_view::npos) return end;
    pos = end + 1;
  }
}

}  // namespace

std::string Response::Get(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

// Counts fields instead of testing Get for text, so a header with an empty value still counts as
// present.
bool Response::Has(std::string_view name) const {
  return Count(name) > 0;
}

int Response::Count(std::string_view name) const {
  int count = 0;
  for (const auto& field : headers)
    count += EqualFold(field.first, name) ? 1 : 0;
  return count;
}

Response ParseResponse(std::string_view bytes, bool head_only, bool at_eof, size_t& consumed) {
  Response r;
  consumed = 0;
  size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return r;
  size_t body_start = head_end + 4;
  // Keeps the line end of the last header, so LineEnd finds a '\n' for each line of head and the
  // header loop never meets npos.
  std::string_view head = bytes.substr(0, head_end + 2);

  size_t pos = 0;
  size_t end = LineEnd(head, pos);
  std::string_view status_line = LineAt(head, pos, end);
  size_t sp1 = status_line.find(' ');
  if (sp1 == std::string_view::npos) return r;
  r.version = std::string(status_line.substr(0, sp1));
  size_t sp2 = status_line.find(' ', sp1 + 1);
  // Without a reason phrase sp2 is npos and substr clamps the oversized count: "HTTP/1.1 200"
  // still gives "200".
  std::string code = std::string(status_line.substr(sp1 + 1, sp2 - sp1 - 1));
  r.status = std::atoi(code.c_str());
  if (sp2 != std::string_view::npos) r.reason = std::string(status_line.substr(sp2 + 1));
  for (pos = end + 1; pos < head.size();) {
    end = LineEnd(head, pos);
    std::string_view line = LineAt(head, pos, end);
    pos = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(line.substr(0, colon)),
                           std::string(Trim(line.substr(colon + 1))));
  }

  // Decided before the framing headers are looked at: a HEAD or 304 response may state a
  // Content-Length without sending those bytes, and the reader would wait for them in vain.
  bool no_body =
      head_only || (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
  size_t finish = body_start;
  if (no_body) {
    finish = body_start;
  } else if (EqualFold(r.Get("Transfer-Encoding"), "chunked")) {
    // Chunked coding is tried before Content-Length, so it wins when both are present.
    finish = DecodeChunked(bytes, body_start, r.body);
    if (finish == std::string_view::npos) return Response{};
  } else if (r.Has("Content-Length")) {
    size_t length = std::stoul(r.Get("Content-Length"));
    if (bytes.size() < body_start + length) return Response{};
    r.body = std::string(bytes.substr(body_start, length));
    finish = body_start + length;
  } else {
    // With no stated length only the end of the stream marks the end of the body, so the response
    // stays incomplete until the caller passes at_eof.
    if (!at_eof) return Response{};
    r.body = std::string(bytes.substr(body_start));
    finish = bytes.size();
  }
  r.raw = std::string(bytes.substr(0, finish));
  r.complete = true;
  consumed = finish;
  return r;
}

Client::~Client() {
  Close();
}

bool Client::Connect(int port, const std::string& host) {
  // Lets one Client connect repeatedly: the old descriptor is released, and leftover bytes can't
  // be parsed as the new connection's response.
  Close();
  buffer_.clear();
  bool v6 = host.find(':') != std::string::npos;
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Turns off Nagle's algorithm, so small pieces, such as those from Trickle, are not held back to
  // be merged.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rc = -1;
  if (v6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, host.c_str(), &addr.sin6_addr);
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) Close();
  return fd_ >= 0;
}

bool Client::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the test process. send may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// chunk must be at least 1, or bytes would never shrink. Ten bytes with chunk 4 go out as 4, 4 and
// 2, with a pause after the last piece too.
bool Client::Trickle(std::string_view bytes, std::size_t chunk, std::chrono::milliseconds pause) {
  while (!bytes.empty()) {
    size_t n = std::min(chunk, bytes.size());
    if (!Send(bytes.substr(0, n))) return false;
    bytes.remove_prefix(n);
    std::this_thread::sleep_for(pause);
  }
  return true;
}

void Client::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void Client::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so a second Close, such as the destructor's, can't close a
  // number that has been reused.
  fd_ = -1;
}

bool Client::Fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A negative timeout would make poll wait forever, so an expired deadline ends here. Taking a
  // deadline rather than a duration lets repeated calls share one time budget.
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(left.count()));
  if (ready <= 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

Response Client::ReadResponse(std::chrono::milliseconds timeout, bool head_only) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t consumed = 0;
    Response r = ParseResponse(buffer_, head_only, false, consumed);
    if (r.complete) {
      buffer_.erase(0, consumed);
      return r;
    }
    if (!Fill(deadline)) {
      // End of stream: a response without a length ends here.
      r = ParseResponse(buffer_, head_only, true, consumed);
      if (r.complete) buffer_.erase(0, consumed);
      return r;
    }
  }
}

std::string Client::ReadUntilClose(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Fill(deadline)) {
  }
  std::string all;
  // Hands over the gathered bytes and leaves buffer_ empty, so they are returned only once.
  all.swap(buffer_);
  return all;
}

bool Client::PeerClosed(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Does not use Fill, whose false can mean either a timeout or a close. Data that arrives while
  // waiting is kept in buffer_ for later reads.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return true;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

Response Request(int port, std::string_view method, std::string_view path,
                 const std::vector<std::string>& headers, std::string_view body) {
  Client c;
  if (!c.Connect(port)) return {};
  std::string text = std::string(method) + " " + std::string(path) +
                     " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
  for (const auto& h : headers)
    text += h + "\r\n";
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  if (!c.Send(text)) return {};
  // A HEAD response has no body whatever its headers say, so the parser must be told the method.
  return c.ReadResponse(10s, method == "HEAD");
}

}  // namespace testsupport
