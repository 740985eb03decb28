#pragma once

// Reading HTTP/1.x requests from bytes, without sockets: the request head with every check
// the server makes before a request may reach a handler, and the chunked body decoder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/http/request.hpp"

namespace http {

// How the body of a request is delimited.
enum class BodyFraming { kNone, kLength, kChunked };

// A request head that passed every check.
struct RequestHead {
  Request request;  // method, target, path, raw_query, host, version and header filled
  BodyFraming framing = BodyFraming::kNone;
  std::uint64_t content_length = 0;  // with kLength
  bool keep_alive = true;            // the connection may carry another request after this one
  bool expect_continue = false;      // the client waits for "100 Continue" before the body
};

// Why a head was refused: the status to answer (400, 431, 501, 505, 417) and a short reason.
struct HeadError {
  int status = 400;
  std::string reason;
};

// Finds the end of a request head (the byte after the empty line) in bytes, searching from
// from (a position the caller already searched up to; 0 at first). Returns npos when the head is
// not complete yet; updates from so that the next call does not search the same bytes again.
// Lines may end in CRLF or LF.
std::size_t FindHeadEnd(std::string_view bytes, std::size_t& from);

// Parses and checks a complete head (bytes up to and including its empty line; leading empty
// lines already removed). On failure the answer is HeadError; nothing of it reaches a handler.
struct HeadResult {
  bool ok = false;
  RequestHead head;
  HeadError error;
};
HeadResult ParseRequestHead(std::string_view head);

// Decodes a chunked body incrementally: feed it the bytes that follow the head; it appends the
// data to body and says how many input bytes it used. Chunk extensions are skipped; trailer
// fields are read and dropped.
class ChunkedDecoder {
 public:
  enum class Status { kMore, kDone, kError };

  // Uses as many bytes of input as it can; consumed tells how many. kMore: needs more input;
  // kDone: the body ended (consumed stops right after it); kError: malformed framing.
  Status Feed(std::string_view input, std::string& body, std::size_t& consumed);

  // Bytes of chunk-size lines and trailers seen so far, so the caller can bound them.
  std::size_t OverheadBytes() const { return overhead_; }

 private:
  enum class State { kSize, kData, kDataEnd, kTrailer, kDone };
  State state_ = State::kSize;
  std::uint64_t remaining_ = 0;
  std::size_t overhead_ = 0;
};

// True when text may be sent as a response header value: no CR, LF or NUL, so a value can
// never end the field or split the response.
bool IsValidHeaderValue(std::string_view text);

}  // namespace http
