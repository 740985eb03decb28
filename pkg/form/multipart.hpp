#pragma once

// An incremental multipart/form-data parser: the body is fed in pieces as they arrive (from
// the socket, a file, a test), in any sizes, and the parts come out as events. Nothing but a
// part's header block and a delimiter's length of body is held at a time, so the memory a
// body needs does not grow with its size.
//
//   form::MultipartParser parser(boundary, sink);
//   while (... a piece of the body ...) if (auto fed = parser.Feed(piece); !fed) ...
//   if (auto done = parser.Finish(); !done) ...   // the body ended before its final boundary

#include <cstddef>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/header.hpp"

namespace form {

// What a part's header block says.
struct PartHead {
  http::Header header;
  std::string name;          // the Content-Disposition "name" parameter
  std::string filename;      // its "filename", reduced to the last path element
  bool is_file = false;      // a filename parameter was present (possibly empty)
  std::string content_type;  // as sent; empty when absent
};

// Receives the parts. A failure stops the parser; Feed hands it back.
class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  virtual errors::Result<> OnPartBegin(const PartHead& head) = 0;
  // The part's body bytes, in order, in pieces of any size.
  virtual errors::Result<> OnPartData(std::string_view bytes) = 0;
  virtual errors::Result<> OnPartEnd() = 0;
};

struct MultipartLimits {
  std::size_t max_head_bytes = 16 << 10;  // one part's header block
  std::size_t max_parts = 1000;
};

class MultipartParser {
 public:
  MultipartParser(std::string_view boundary, MultipartSink& sink, MultipartLimits limits = {});

  // Takes the next piece of the body. After a failure every call fails the same way.
  errors::Result<> Feed(std::string_view piece);
  // The body has ended: fails unless the final boundary was seen.
  errors::Result<> Finish();
  bool Done() const { return state_ == State::kDone; }

 private:
  enum class State { kPreamble, kAfterDelimiter, kHead, kBody, kDone, kFailed };

  // Each step consumes from pending_; false when it needs more bytes.
  errors::Result<bool> Step();
  errors::Result<bool> StepPreamble();
  errors::Result<bool> StepAfterDelimiter();
  errors::Result<bool> StepHead();
  errors::Result<bool> StepBody();
  errors::Result<> Fail(std::string message);

  std::string delimiter_;  // "\r\n--" + boundary
  MultipartSink& sink_;
  MultipartLimits limits_;
  State state_ = State::kPreamble;
  std::string pending_;  // received, not yet consumed
  std::size_t parts_ = 0;
  std::string failure_;
};

// The boundary of a multipart/form-data Content-Type value. Fails when the type is another one
// or the boundary is missing, empty, longer than 70 bytes or holds a line break.
errors::Result<std::string> FormDataBoundary(std::string_view content_type);

// Reads a part's header block (the lines without the empty line that ends it): folded lines
// are joined, the Content-Disposition must be form-data.
errors::Result<PartHead> ParsePartHead(std::string_view block);

}  // namespace form
