// Bytes read from a connection the way the server reads them: blank lines skipped, the head
// found, parsed and checked, then the body (Content-Length or chunked), then the next
// pipelined request. Properties: nothing crashes; finding the head end piece by piece agrees
// with finding it at once; a head that passes carries only token names and values without
// CR, LF or NUL, has one framing and (HTTP/1.1) one Host; the chunked decoder gives the same
// body, status and use of input whether fed at once or one byte at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

#include "pkg/http/server_parse.hpp"

namespace {

// A failed property names its line, so a crash report says which property broke.
void Check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "property failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

std::size_t HeadEndInPieces(std::string_view bytes) {
  std::size_t from = 0;
  for (std::size_t have = 1; have <= bytes.size(); ++have) {
    std::size_t end = http::FindHeadEnd(bytes.substr(0, have), from);
    if (end != std::string_view::npos) return end;
  }
  return std::string_view::npos;
}

void CheckHead(const http::RequestHead& head) {
  const http::Request& r = head.request;
  Check(http::IsToken(r.method));
  Check(r.path.starts_with('/') || r.path == "*");
  for (const auto& [name, value] : r.header.Fields()) {
    Check(http::IsToken(name));
    Check(http::IsValidHeaderValue(value));
  }
  Check(!(r.header.Has("Content-Length") && r.header.Has("Transfer-Encoding")));
  if (head.framing == http::BodyFraming::kChunked) Check(!r.header.Has("Content-Length"));
  if (r.version_major == 1 && r.version_minor == 1) {
    Check(r.header.Values("Host").size() == 1);
  }
}

struct Decoded {
  http::ChunkedDecoder::Status status;
  std::string body;
  std::size_t consumed = 0;
};

Decoded DecodeAtOnce(std::string_view input) {
  Decoded d;
  http::ChunkedDecoder decoder;
  d.status = decoder.Feed(input, d.body, d.consumed);
  return d;
}

Decoded DecodeByteByByte(std::string_view input) {
  Decoded d{http::ChunkedDecoder::Status::kMore, {}, 0};
  http::ChunkedDecoder decoder;
  // Like the server: unused bytes stay buffered and are offered again with the next one.
  std::size_t have = 0;
  while (d.status == http::ChunkedDecoder::Status::kMore && have < input.size()) {
    ++have;
    std::size_t used = 0;
    d.status = decoder.Feed(input.substr(d.consumed, have - d.consumed), d.body, used);
    d.consumed += used;
  }
  return d;
}

// Reads the body that follows a head; returns the bytes it used, or npos when the connection
// would be refused or left waiting.
std::size_t ReadBody(const http::RequestHead& head, std::string_view rest) {
  if (head.framing == http::BodyFraming::kNone) return 0;
  if (head.framing == http::BodyFraming::kLength) {
    return head.content_length <= rest.size() ? head.content_length : std::string_view::npos;
  }
  Decoded whole = DecodeAtOnce(rest);
  if (rest.size() <= 4096) {
    Decoded pieces = DecodeByteByByte(rest);
    Check(pieces.status == whole.status);
    Check(pieces.body == whole.body);
    if (whole.status == http::ChunkedDecoder::Status::kDone)
      Check(pieces.consumed == whole.consumed);
  }
  if (whole.status != http::ChunkedDecoder::Status::kDone) return std::string_view::npos;
  Check(whole.consumed <= rest.size());
  return whole.consumed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  for (int requests = 0; requests < 16 && !stream.empty(); ++requests) {
    std::size_t blanks = stream.find_first_not_of("\r\n");
    if (blanks == std::string_view::npos) break;
    stream.remove_prefix(blanks);

    std::size_t from = 0;
    std::size_t end = http::FindHeadEnd(stream, from);
    if (stream.size() <= 4096) Check(HeadEndInPieces(stream) == end);
    if (end == std::string_view::npos) break;
    Check(end <= stream.size());

    http::HeadResult parsed = http::ParseRequestHead(stream.substr(0, end));
    stream.remove_prefix(end);
    if (!parsed.ok) {
      Check(parsed.error.status >= 400 && parsed.error.status <= 505);
      break;
    }
    CheckHead(parsed.head);
    std::size_t body = ReadBody(parsed.head, stream);
    if (body == std::string_view::npos || !parsed.head.keep_alive) break;
    stream.remove_prefix(body);
  }
  return 0;
}
