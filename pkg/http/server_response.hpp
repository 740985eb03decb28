#pragma once

// The server's ResponseWriter: collects what a handler answers and turns it into the bytes of
// one HTTP/1.1 response (head text plus body pieces, file pieces left in their files).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/http/handler.hpp"

namespace http {

// One piece of a response body: bytes in memory, or a range of an open file.
struct BodyPiece {
  std::string bytes;
  std::shared_ptr<OpenFile> file;  // set for a file range
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // of the file range

  std::uint64_t size() const { return file ? length : bytes.size(); }
};

// What goes on the wire for one response.
struct OutgoingResponse {
  std::string head;  // status line and header fields, ending with the empty line
  std::vector<BodyPiece> body;
  bool close = false;  // the connection ends after this response
};

// How the request asked to be answered.
struct ResponseContext {
  bool head_request = false;  // HEAD: headers only
  bool keep_alive = true;     // the request allows another on the connection
  bool http10 = false;        // an HTTP/1.0 client (keep-alive must be said out loud)
  std::string_view date;      // the Date value to use when the handler set none
  // Receives one line per refused header field (the field is not sent).
  std::function<void(std::string_view)> log;
};

class BufferedResponse final : public ResponseWriter {
 public:
  Header& header() override;
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  void WriteFile(std::shared_ptr<OpenFile> file, std::uint64_t offset,
                 std::uint64_t length) override;
  int Status() const override { return status_; }

  // Forgets everything written, as if the handler had not run (used to answer 500 after a
  // handler failed half way).
  void Reset();

  // The response as it goes out: status 200 when none was fixed, refused header fields
  // dropped, Content-Type sniffed when unset, Content-Length, Date and Connection set, the
  // body dropped for HEAD and for statuses that have none.
  OutgoingResponse Finish(const ResponseContext& context);

 private:
  void Fix(int status);
  std::string SniffBody() const;

  // Fixing moves header_ to fixed_header_, what goes out; header() then hands out header_
  // again, filled with a copy of the fixed fields on first use, and its changes have no effect.
  Header header_;
  Header fixed_header_;
  bool copied_back_ = false;
  bool fixed_ = false;
  int status_ = 0;
  std::vector<BodyPiece> body_;
};

// The text with control bytes written as \xHH, so that a message built from outside data stays on
// one line.
std::string OneLine(std::string_view text);

// The plain answer the server gives itself when a request cannot reach a handler (400, 413,
// 431, 501, ...): a text body naming the status, and Connection: close.
std::string ServerErrorResponse(int status, std::string_view date);

}  // namespace http
