#pragma once

// A raw loopback HTTP client for tests: sends exactly the bytes given and reads exactly what
// comes back, so malformed requests, pipelining and slow clients can be shown.
//
//   testsupport::Client c;
//   ASSERT_TRUE(c.Connect(port));
//   c.Send("GET /app/pub/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
//   auto r = c.ReadResponse();            // one whole response (Content-Length, chunked or
//   ASSERT_TRUE(r.complete);              // until close)
//   EXPECT_EQ(r.status, 200);
//   EXPECT_EQ(r.Get("Content-Type"), "text/plain; charset=utf-8");
//
//   auto r2 = testsupport::Get(port, "/nothing");   // one request on a new connection

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

struct Response {
  bool complete = false;  // a whole response was read (false: timeout, close or garbage)
  std::string version;    // "HTTP/1.1"
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as received
  std::string body;                                          // decoded when chunked
  std::string raw;  // every byte of this response as received

  // The first value of a header (names compare case-insensitively), or empty text.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // How many fields carry this name.
  int Count(std::string_view name) const;
};

class Client {
 public:
  Client() = default;
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to host:port (an IPv4 or IPv6 literal).
  bool Connect(int port, const std::string& host = "127.0.0.1");
  // Sends all bytes; false when the peer is gone.
  bool Send(std::string_view bytes);
  // Sends the bytes in pieces of chunk bytes with a pause after each: a slow client.
  bool Trickle(std::string_view bytes, std::size_t chunk, std::chrono::milliseconds pause);
  // Half-closes the sending side.
  void ShutdownWrite();
  void Close();

  // Reads one response. head_only: the response to a HEAD request (no body whatever the
  // headers say). Interim 1xx responses are returned as responses of their own.
  Response ReadResponse(std::chrono::milliseconds timeout = 10s, bool head_only = false);
  // Reads until the peer closes or the timeout passes; returns what arrived (including bytes
  // buffered but not yet returned by ReadResponse).
  std::string ReadUntilClose(std::chrono::milliseconds timeout = 10s);
  // True when the peer has closed the connection (reads end of stream or reset within the
  // timeout, after any buffered bytes).
  bool PeerClosed(std::chrono::milliseconds timeout = 5s);

  int fd() const { return fd_; }

 private:
  // Reads more bytes into buffer_; false on close, error or timeout.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
};

// Sends "METHOD path HTTP/1.1" with Host and Connection: close plus the given extra header
// lines ("Name: value", each without line end) and body, and reads the response.
Response Request(int port, std::string_view method, std::string_view path,
                 const std::vector<std::string>& headers = {}, std::string_view body = {});
inline Response Get(int port, std::string_view path, const std::vector<std::string>& headers = {}) {
  return Request(port, "GET", path, headers);
}

// Parses one response from the front of bytes (without reading anything). Sets consumed to the
// number of bytes it took; complete stays false when bytes hold no whole response yet.
Response ParseResponse(std::string_view bytes, bool head_only, bool at_eof, std::size_t& consumed);

}  // namespace testsupport
