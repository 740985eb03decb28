/*
 * Drives an nghttp2 client session and carries its bytes to a server session in memory or to a
 * peer over a socket. Requests and resets are merely queued in the session; their frames leave
 * when one of the two exchange methods drains it. Bytes that come back are fed to nghttp2, whose
 * callbacks fill the answers map by stream number and note a GOAWAY. The callbacks run inside
 * those calls, on the caller's thread.
 */
#include "tests/http/h2/client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace h2_test {

namespace {

// The result points at the caller's characters. With no flag set, nghttp2 makes its own copy on
// submit, so the strings must live until then and no longer. The casts are there because
// nghttp2_nv holds non-const pointers.
nghttp2_nv Field(std::string_view name, std::string_view value) {
  return {const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(name.data())),
          const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(value.data())),
          name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

Client::Client() {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Client::OnHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Client::OnData);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Client::OnClose);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Client::OnFrame);
  nghttp2_session_client_new(&session_, callbacks, this);
  // The session has taken its own copy of the callbacks, so the table can go at once.
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_settings_entry window{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 16 << 20};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, &window, 1);
  // SETTINGS changes the window of streams, not that of the connection, so stream 0 is raised
  // separately. 16 << 20 is 16777216 bytes, against the protocol's default of 65535.
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, 16 << 20);
}

Client::~Client() {
  nghttp2_session_del(session_);
}

std::int32_t Client::Request(const std::string& method, const std::string& path,
                             std::vector<std::pair<std::string, std::string>> extra,
                             const std::string& body) {
  // Named strings, because the fields built from them point into them until the submit.
  const std::string scheme = "http", authority = "example.test";
  std::vector<nghttp2_nv> fields{Field(":method", method), Field(":scheme", scheme),
                                 Field(":authority", authority), Field(":path", path)};
  for (const auto& [name, value] : extra)
    fields.push_back(Field(name, value));
  nghttp2_data_provider provider{};
  // Runs later, while an exchange drains the session, not during the submit. That is why the body
  // can be stored after the stream's number is known.
  provider.read_callback = [](nghttp2_session*, std::int32_t stream, std::uint8_t* into,
                              std::size_t length, std::uint32_t* flags, nghttp2_data_source*,
                              void* self) -> ssize_t {
    auto& client = *static_cast<Client*>(self);
    const std::string& all = client.bodies_to_send_[stream];
    std::size_t& sent = client.body_sent_[stream];
    // With 5000 bytes to send and room for 2000, three calls copy 2000, 2000 and 1000; the third
    // sets the EOF flag, which ends the request's data.
    std::size_t n = std::min(length, all.size() - sent);
    std::memcpy(into, all.data() + sent, n);
    sent += n;
    if (sent == all.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  };
  std::int32_t stream = nghttp2_submit_request(session_, nullptr, fields.data(), fields.size(),
                                               body.empty() ? nullptr : &provider, nullptr);
  if (!body.empty()) bodies_to_send_[stream] = body;
  // Creates an open entry at once, so the socket exchange waits for this stream even before its
  // first header arrives.
  answers[stream];
  return stream;
}

void Client::Reset(std::int32_t stream) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream, NGHTTP2_CANCEL);
}

void Client::Exchange(http::h2::Session& server, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    std::string to_server = std::move(raw_to_server);
    // A moved-from string has unspecified content; clearing it keeps raw bytes from going out
    // twice.
    raw_to_server.clear();
    const std::uint8_t* data = nullptr;
    for (ssize_t n; (n = nghttp2_session_mem_send(session_, &data)) > 0;)
      to_server.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    // After a failure the server is given no more bytes, but its output is still taken, so a final
    // GOAWAY can reach the client.
    if (!to_server.empty() && !server_failed && !server.Receive(to_server)) server_failed = true;
    std::string to_client = server.TakeOutput();
    if (!to_client.empty()) {
      nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(to_client.data()),
                               to_client.size());
    }
    if (to_server.empty() && to_client.empty()) return;
  }
}

bool Client::Exchange(int socket, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto all_answered = [&] {
    for (const auto& [stream, answer] : answers)
      if (!answer.closed) return false;
    return true;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    std::string to_server;
    const std::uint8_t* data = nullptr;
    for (ssize_t n; (n = nghttp2_session_mem_send(session_, &data)) > 0;)
      to_server.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    to_server += raw_to_server;  // after the client's own frames: the preface comes first
    raw_to_server.clear();
    for (std::size_t sent = 0; sent < to_server.size();) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the test program.
      ssize_t n = ::send(socket, to_server.data() + sent, to_server.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    // Checked after sending, so frames nghttp2 queued in reply to the last input still go out.
    // With no request made this does not hold, and the loop runs on to the timeout or a closed
    // peer.
    if (all_answered() && !answers.empty()) return true;
    pollfd readable{socket, POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char buffer[16384];
    ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return all_answered() && !answers.empty();
    nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(buffer),
                             static_cast<std::size_t>(n));
  }
  return false;
}

int Client::OnHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                     std::size_t name_length, const std::uint8_t* value, std::size_t value_length,
                     std::uint8_t, void* self) {
  auto& client = *static_cast<Client*>(self);
  std::string n(reinterpret_cast<const char*>(name), name_length);
  std::string v(reinterpret_cast<const char*>(value), value_length);
  Answer& answer = client.answers[frame->hd.stream_id];
  if (n == ":status") {
    answer.status = std::stoi(v);
  } else {
    answer.fields.emplace_back(std::move(n), std::move(v));
  }
  return 0;
}

int Client::OnData(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data,
                   std::size_t length, void* self) {
  static_cast<Client*>(self)->answers[stream].body.append(reinterpret_cast<const char*>(data),
                                                          length);
  return 0;
}

int Client::OnClose(nghttp2_session*, std::int32_t stream, std::uint32_t error, void* self) {
  Answer& answer = static_cast<Client*>(self)->answers[stream];
  answer.closed = true;
  answer.close_error = error;
  return 0;
}

int Client::OnFrame(nghttp2_session*, const nghttp2_frame* frame, void* self) {
  if (frame->hd.type == NGHTTP2_GOAWAY) {
    auto& client = *static_cast<Client*>(self);
    client.got_goaway = true;
    client.goaway_error = frame->goaway.error_code;
  }
  return 0;
}

}  // namespace h2_test
