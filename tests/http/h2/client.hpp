#pragma once

// An HTTP/2 client for tests, on nghttp2's client session, talking to a server Session through
// memory: Exchange moves frames both ways until neither side has anything more to say.

#include <nghttp2/nghttp2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pkg/http/h2_session.hpp"

namespace h2_test {

struct Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  bool closed = false;
  std::uint32_t close_error = 0;  // the stream's RST_STREAM code, 0 for a clean end

  std::string Get(const std::string& name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return {};
  }
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Queues a request; returns its stream. extra fields follow the pseudo-header fields.
  std::int32_t Request(const std::string& method, const std::string& path,
                       std::vector<std::pair<std::string, std::string>> extra = {},
                       const std::string& body = {});
  // Queues an RST_STREAM for the stream.
  void Reset(std::int32_t stream);
  // Moves frames between client and server until both are quiet (bounded in rounds).
  void Exchange(http::h2::Session& server, int rounds = 1000);
  // The same over a connected socket (nghttp2 sends the preface): until every request made so
  // far has its answer, the peer closes, or timeout passes. False on time-out or a closed peer.
  bool Exchange(int socket, std::chrono::milliseconds timeout);

  std::map<std::int32_t, Answer> answers;
  bool got_goaway = false;
  std::uint32_t goaway_error = 0;
  bool server_failed = false;  // Receive failed: the server would close the connection
  // Bytes sent as they are: before the client's own frames in memory, after them over a
  // socket (where the client's first frames carry the preface).
  std::string raw_to_server;

 private:
  static int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                      std::uint8_t, void* self);
  static int OnData(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data,
                    std::size_t length, void* self);
  static int OnClose(nghttp2_session*, std::int32_t stream, std::uint32_t error, void* self);
  static int OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* self);

  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::string> bodies_to_send_;
  std::map<std::int32_t, std::size_t> body_sent_;
};

}  // namespace h2_test
