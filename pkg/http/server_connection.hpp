#pragma once

// One client connection of the server: reads its requests, runs the handler for each on the
// event loop's thread and sends the answers (keep-alive, pipelining, Content-Length and chunked
// bodies, Expect: 100-continue), and ends it on a timeout, an error or shutdown.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/server_asio.hpp"
#include "pkg/http/server_impl.hpp"
#include "pkg/http/server_loops.hpp"
#include "pkg/http/server_parse.hpp"
#include "pkg/http/server_response.hpp"

namespace http::detail {

// Reads start small, so that an idle keep-alive connection holds little memory, and grow
// while they keep filling the space offered (large heads, bodies, pipelines).
inline constexpr std::size_t kFirstRead = 4 << 10;
inline constexpr std::size_t kLargestRead = 256 << 10;

// The Date value, formatted once a second per thread.
std::string_view CurrentDate();

class ConnectionBody;

// One request and its answer.
struct Exchange {
  Request request;
  BufferedResponse response;
};

// Runs the server's handler for the exchange, on the calling thread. "OPTIONS *" is answered
// here; an exception escaping the handler is printed (with remote, the peer's address) and
// answered 500.
void RunHandler(const ServerSettings& settings, Exchange& exchange, std::string_view remote);

class Connection : public ServedConnection,
                   public std::enable_shared_from_this<Connection>,
                   private ResponseStream {
 public:
  Connection(Server::Impl& server, Worker& worker, tcp::socket socket, Clock::time_point accepted)
      : server_(server), worker_(worker), socket_(std::move(socket)), accepted_(accepted) {}

  void Start();

  void Close() override;

  void CheckDeadline(Clock::time_point now) override;

  // A connection waiting for its next request ends now; others end after the answer they are
  // working on.
  void CloseIfIdle() override;

 private:
  friend class ConnectionBody;

  // kDraining: the answer went out before the handler read the whole body; the rest is read
  // and dropped (up to a bound) before the next request.
  enum class Phase { kIdle, kHead, kHandling, kWriting, kDraining, kLingering };

  const ServerSettings& settings() const { return server_.settings; }
  std::size_t Buffered() const { return end_ - begin_; }
  std::string_view Pending() const { return {buffer_.get() + begin_, Buffered()}; }
  void Consume(std::size_t n);

  void EnterIdle();

  // Asks the event loop for the next bytes. A receive (rather than a readiness wait) lets the
  // loop skip re-arming the descriptor after a read that drained the socket: one system call
  // less per request on a keep-alive connection.
  void WaitRead();

  void WaitWrite();

  // Makes room for another read: moves unread bytes to the front, or enlarges the buffer.
  void Grow();

  // Reads and answers requests while the bytes are there and answers go out at once.
  void Process();

  bool ReadHead();

  // The request body, read for the handler when it asks (server_body.cpp). Reads run on the
  // handler's thread, which has the socket to itself while the handler runs.
  void StartBody();
  void EndBody();
  errors::Result<std::size_t> ReadBody(std::span<char> into);
  // Body bytes from what was received already, without waiting; -1 for malformed framing.
  std::ptrdiff_t TakeBufferedBody(std::span<char> into);
  errors::Result<void> WaitForBody();
  errors::Result<void> BodyFailed(int status, std::string message);
  bool SendContinue();
  // Gives the event loop to another thread when the calling thread runs it, so that it may block.
  void LeaveLoop();
  // Answers the refusal a body read met, when the handler answered nothing itself.
  void AnswerBodyRefusal(ResponseWriter& w) const;
  // False when what is left of the body cannot be read past to reach another request.
  bool BodyLeavesConnectionUsable() const;
  bool StartDraining();
  bool DrainBody();

  // Runs the handler for the request just read, on the loop's thread. True when its answer
  // went out already.
  bool Dispatch();

  // A client that opened with the HTTP/2 preface: the socket goes to an HTTP/2 connection.
  bool HandOffToHttp2();

  bool Respond();
  ResponseContext MakeContext();

  // A streamed answer, sent on the handler's thread while the handler runs (server_stream.cpp).
  ResponseContext StreamContext() override;
  bool Send(OutgoingResponse out) override;
  bool Gone() override;
  // Sends out_ whole, waiting for the socket as needed; false when the client has gone.
  bool WriteOutBlocking();

  // A small file range is read into the answer: one send for head and body costs less than a
  // send followed by a sendfile. A body that is one such range goes right behind the head,
  // in the same buffer. Larger ranges stay in their files.
  static void InlineSmallFiles(OutgoingResponse& out);

  // Answers a request that cannot reach a handler and ends the connection.
  bool Refuse(int status);

  bool FinishExchange();

  // Ends the sending side; when the client may still be sending (an error answer, unread
  // pipelined bytes), its bytes are read and dropped for a moment so that closing does not
  // reset the connection before the client has read the answer.
  void CloseAfterResponse();

  void Drain();

  bool StartWrite();

  void ContinueWrite();

  // Item 0 is the head, item i the body piece i - 1.
  std::size_t ItemCount() const { return out_.body.size() + 1; }
  bool ItemIsFile(std::size_t i) const { return i > 0 && out_.body[i - 1].file != nullptr; }
  std::string_view ItemBytes(std::size_t i) const;

  // Sends what is left of out_. True when all of it went out; false when the socket is full
  // (a wait is registered) or the connection ended.
  bool WriteOut();

  ssize_t SendMemoryItems();

  ssize_t SendFileItem();
  ssize_t AbortChangedFile();

  Server::Impl& server_;
  Worker& worker_;
  tcp::socket socket_;
  int fd_ = -1;
  std::string remote_;
  Clock::time_point accepted_;
  bool first_request_ = true;
  bool closed_ = false;
  Phase phase_ = Phase::kIdle;
  Clock::time_point deadline_;

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t read_size_ = kFirstRead;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t head_scan_ = 0;

  RequestHead head_;
  std::shared_ptr<Exchange> exchange_;

  std::shared_ptr<ConnectionBody> body_source_;
  std::uint64_t body_remaining_ = 0;  // with a declared length
  ChunkedDecoder chunked_;
  std::string chunk_data_;  // decoded, not handed over yet
  std::size_t chunk_data_at_ = 0;
  bool chunks_ended_ = false;
  bool body_done_ = true;
  bool continue_sent_ = false;
  bool body_broken_ = false;  // a read failed: the rest of the body cannot be found
  int body_refusal_ = 0;      // the status to answer for it when the handler answered nothing
  std::uint64_t drained_ = 0;

  OutgoingResponse out_;
  bool stream_gone_ = false;  // a streamed send failed
  std::size_t write_index_ = 0;
  std::uint64_t write_offset_ = 0;
  bool close_after_ = false;
  bool linger_ = false;
};

}  // namespace http::detail
