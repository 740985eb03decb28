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
#include "pkg/logger/line.hpp"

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

// The answer as any version of the protocol sends it: status, fields and body.
struct FinishedResponse {
  int status = 200;
  Header header;
  std::vector<BodyPiece> body;
  bool close = false;  // the answer asks for the connection to end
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

// Where a streamed answer goes while the handler runs: the server's connection.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // How the request asked to be answered, as far as it is known when streaming starts.
  virtual ResponseContext StreamContext() = 0;
  // Sends out now, blocking the calling thread until it went; false when the client has gone.
  virtual bool Send(OutgoingResponse out) = 0;
  // True when the client is known to have left.
  virtual bool Gone() = 0;
};

class BufferedResponse final : public ResponseWriter {
 public:
  Header& header() override;
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  void WriteFile(std::shared_ptr<OpenFile> file, std::uint64_t offset,
                 std::uint64_t length) override;
  int Status() const override { return status_; }
  // Without a stream (SetStream), keeps the body as if nothing happened.
  bool Flush() override;
  bool ClientGone() override;

  // Where Flush streams the answer (null: nowhere, the answer stays buffered).
  void SetStream(ResponseStream* stream) { stream_ = stream; }
  // True once Flush started sending the answer.
  bool Streaming() const { return streaming_; }

  // Forgets everything written, as if the handler had not run (used to answer 500 after a
  // handler failed half way). Once streaming started, nothing can be taken back: the answer
  // is cut off instead (no end of the chunked body, the connection closes).
  void Reset();

  // The response as it goes out: status 200 when none was fixed, refused header fields
  // dropped, Content-Type sniffed when unset, Content-Length, Date and Connection set, the
  // body dropped for HEAD and for statuses that have none. For a streamed answer: the rest of
  // its body and its end, with no head.
  OutgoingResponse Finish(const ResponseContext& context);
  // The same answer before it is written out as HTTP/1: no Connection field is added, and
  // Content-Length stays as HTTP/2 sends it too.
  FinishedResponse FinishFields(const ResponseContext& context);

 private:
  void Fix(int status);
  std::string SniffBody() const;
  bool StartStream();
  bool SendPending();
  // The body written since the last send, framed as a chunk when the answer is chunked.
  std::vector<BodyPiece> TakePending();
  bool Send(OutgoingResponse out);
  OutgoingResponse FinishStream(const ResponseContext& context);

  ResponseStream* stream_ = nullptr;
  bool streaming_ = false;
  bool chunked_ = false;       // the streamed body goes in chunks
  bool discard_ = false;       // the streamed body is not sent (HEAD, a status without body)
  bool stream_close_ = false;  // the connection ends with the streamed answer
  bool aborted_ = false;       // Reset after streaming started
  bool gone_ = false;          // the client has left
  std::uint64_t pending_bytes_ = 0;

  // Fixing moves header_ to fixed_header_, what goes out; header() then hands out header_
  // again, filled with a copy of the fixed fields on first use, and its changes have no effect.
  Header header_;
  Header fixed_header_;
  bool copied_back_ = false;
  bool fixed_ = false;
  int status_ = 0;
  std::vector<BodyPiece> body_;
};

// The text on one line (logger::OneLine): the server's own lines quote outside data with it.
using logger::OneLine;

// The plain answer the server gives itself when a request cannot reach a handler (400, 413,
// 431, 501, ...): a text body naming the status, and Connection: close.
std::string ServerErrorResponse(int status, std::string_view date);

}  // namespace http
