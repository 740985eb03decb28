#pragma once

// One HTTP/2 connection's protocol state, without any I/O: bytes from the peer go in with
// Receive, frames to send come out of TakeOutput, and each complete request comes out through
// the request callback with the stream it arrived on. The caller answers it with Respond, on
// the same thread, when the handler is done. Built on nghttp2.
//
//   http::h2::Session session(settings, [&](std::int32_t stream, http::Request request) {
//     ... run the handler, later: session.Respond(stream, std::move(response)); ...
//   });
//   session.Start();
//   session.Receive(bytes_read);             // failure: the connection is to be closed
//   socket.write(session.TakeOutput());
//   if (session.Finished()) close the connection;

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/http/request.hpp"
#include "pkg/http/server_response.hpp"

namespace http::h2 {

struct Settings {
  // Streams a peer may have open at once; more are refused (REFUSED_STREAM).
  std::uint32_t max_concurrent_streams = 100;
  // The header list a request may carry (names and values, plus 32 bytes a field, as the
  // protocol counts): more is answered 431.
  std::uint32_t max_header_list_bytes = 1 << 20;
  // Flow-control window of each stream and of the connection for request bodies.
  std::uint32_t initial_window_bytes = 1 << 20;
  // A request body larger than this is answered 413.
  std::uint64_t max_body_bytes = 32 << 20;
  // Streams a peer may reset: a burst, then so many a second (the rapid-reset attack sends
  // thousands); beyond that the connection is ended with GOAWAY.
  std::uint32_t reset_burst = 1000;
  std::uint32_t resets_per_second = 33;
  // CONTINUATION frames after one HEADERS frame; more end the connection.
  std::uint32_t max_continuations = 8;
};

// An answer as HTTP/2 sends it: the status, the header fields (names in lower case, no
// connection-specific fields), and the body.
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<http::BodyPiece> body;
};

class Session {
 public:
  using RequestCallback = std::function<void(std::int32_t stream, http::Request request)>;

  Session(Settings settings, RequestCallback on_request);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Queues the server's connection preface (its SETTINGS).
  errors::Result<void> Start();
  // Takes bytes from the peer. A failure is a protocol error: send what TakeOutput still has
  // (the GOAWAY), then close.
  errors::Result<void> Receive(std::string_view bytes);
  // Frames to send, at most about max_bytes of them; empty when there is nothing to send.
  std::string TakeOutput(std::size_t max_bytes = 256 << 10);
  // Answers a stream's request. A stream the peer has reset or closed meanwhile is ignored.
  void Respond(std::int32_t stream, Response response);
  // Graceful shutdown: GOAWAY with the last stream seen; streams in progress finish.
  void GoAway();
  // True when neither side has anything more to say: the connection can be closed.
  bool Finished() const;
  // Streams whose request was handed out and not yet answered.
  std::size_t PendingRequests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The connection preface a client that speaks HTTP/2 by prior knowledge starts with.
inline constexpr std::string_view kClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

}  // namespace http::h2
