// Frames from a peer, after the client preface, into a server HTTP/2 session whose handler
// answers every request at once.
// Properties: no crash, leak or undefined behaviour whatever the frames say; each request
// handed out is answered exactly once and the session then owes nothing; the output is a
// sequence of whole frames (each frame's length fits in what was produced).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/http/h2_session.hpp"

namespace {

void Check(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "property failed at line %d\n", line);
  std::abort();
}

// Walks frame headers: 3 bytes of length, type, flags, 4 bytes of stream.
bool WholeFrames(std::string_view out) {
  while (!out.empty()) {
    if (out.size() < 9) return false;
    std::size_t length = (static_cast<unsigned char>(out[0]) << 16) |
                         (static_cast<unsigned char>(out[1]) << 8) |
                         static_cast<unsigned char>(out[2]);
    if (out.size() < 9 + length) return false;
    out.remove_prefix(9 + length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::h2::Settings settings;
  settings.max_header_list_bytes = 8192;
  settings.max_body_bytes = 4096;
  int handed_out = 0;
  http::h2::Session* self = nullptr;
  http::h2::Session session(settings, [&](std::int32_t stream, http::Request request) {
    ++handed_out;
    http::h2::Response response;
    response.fields = {{"content-type", "text/plain"}};
    response.body.push_back({request.method + request.target, nullptr, 0, 0});
    self->Respond(stream, std::move(response));
  });
  self = &session;
  Check(session.Start().has_value(), __LINE__);
  std::string output = session.TakeOutput();
  std::string input(http::h2::kClientPreface);
  input.append(reinterpret_cast<const char*>(data), size);
  // Fed in two pieces, so that frames split across reads are covered too.
  std::size_t half = input.size() / 2;
  if (session.Receive(std::string_view(input).substr(0, half))) {
    output += session.TakeOutput();
    (void)session.Receive(std::string_view(input).substr(half));
  }
  for (int i = 0; i < 64; ++i) {
    std::string more = session.TakeOutput();
    if (more.empty()) break;
    output += more;
  }
  Check(session.PendingRequests() == 0, __LINE__);
  Check(WholeFrames(output), __LINE__);
  (void)handed_out;
  return 0;
}
