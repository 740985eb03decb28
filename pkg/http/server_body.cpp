// The request body of a connection, read for the handler when it asks: from the bytes that
// came with the head first, then from the socket on the handler's thread. What the handler
// leaves unread is read and dropped after the answer, up to a bound, or the connection closes.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "pkg/http/error_reply.hpp"
#include "pkg/http/server_connection.hpp"

namespace http::detail {

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Body bytes left unread by a handler that are read and dropped so that the connection can
// carry the next request; a longer rest closes the connection instead.
constexpr std::uint64_t kDrainBytes = 256 << 10;
// Chunked input decoded in one step, so that the decoded bytes held stay small.
constexpr std::size_t kChunkFeed = 64 << 10;
// A handler waiting for body bytes looks this often whether the server is shutting down.
constexpr int kWaitSliceMs = 100;

}  // namespace

// The server's side of RequestBody: reads go to the connection while its exchange lasts.
class ConnectionBody final : public BodySource {
 public:
  explicit ConnectionBody(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}

  errors::Result<std::size_t> Read(std::span<char> into) override {
    if (!open_.load(std::memory_order_acquire)) {
      return errors::Fail("http: request body read after the handler returned");
    }
    return connection_->ReadBody(into);
  }

  void Refused(std::string_view why) override {
    Connection& c = *connection_;
    c.body_broken_ = true;
    c.body_refusal_ = why == kBodyTooLarge ? 413 : 503;
  }

  bool Hold(std::size_t bytes) override {
    Server::Impl& server = connection_->server_;
    std::size_t before = server.body_memory.fetch_add(bytes, std::memory_order_relaxed);
    if (before + bytes <= server.settings.max_body_memory) return true;
    server.body_memory.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }

  void Unhold(std::size_t bytes) override {
    connection_->server_.body_memory.fetch_sub(bytes, std::memory_order_relaxed);
  }

  // The exchange is over: the connection may go on to other requests, or away.
  void Close() {
    open_.store(false, std::memory_order_release);
    connection_.reset();
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::atomic<bool> open_{true};
};

void Connection::StartBody() {
  body_remaining_ = head_.content_length;
  chunked_ = ChunkedDecoder();
  chunk_data_.clear();
  chunk_data_at_ = 0;
  chunks_ended_ = false;
  continue_sent_ = false;
  body_broken_ = false;
  body_refusal_ = 0;
  body_done_ = head_.framing == BodyFraming::kNone ||
               (head_.framing == BodyFraming::kLength && head_.content_length == 0);
  Request& request = exchange_->request;
  if (head_.framing == BodyFraming::kNone) {
    request.body = RequestBody();
    return;
  }
  body_source_ = std::make_shared<ConnectionBody>(shared_from_this());
  std::optional<std::uint64_t> length;
  if (head_.framing == BodyFraming::kLength) length = head_.content_length;
  request.body = RequestBody(body_source_, length, settings().max_body_bytes);
}

void Connection::EndBody() {
  if (body_source_) body_source_->Close();
  body_source_.reset();
  // Decoded bytes the handler left are dropped; what is still to come is read past.
  chunk_data_ = std::string();
  chunk_data_at_ = 0;
  if (chunks_ended_) body_done_ = true;
}

errors::Result<std::size_t> Connection::ReadBody(std::span<char> into) {
  if (body_broken_) return errors::Fail("http: request body unreadable after an earlier failure");
  for (;;) {
    std::ptrdiff_t n = TakeBufferedBody(into);
    if (n < 0) return std::unexpected(BodyFailed(400, "http: malformed chunked encoding").error());
    if (n > 0 || body_done_) return static_cast<std::size_t>(n);
    if (auto waited = WaitForBody(); !waited) return std::unexpected(waited.error());
  }
}

std::ptrdiff_t Connection::TakeBufferedBody(std::span<char> into) {
  if (body_done_ || into.empty()) return 0;
  if (head_.framing == BodyFraming::kLength) {
    auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>({body_remaining_, Buffered(), into.size()}));
    std::memcpy(into.data(), Pending().data(), n);
    Consume(n);
    body_remaining_ -= n;
    if (body_remaining_ == 0) body_done_ = true;
    return static_cast<std::ptrdiff_t>(n);
  }
  if (chunk_data_at_ == chunk_data_.size() && !chunks_ended_) {
    chunk_data_.clear();
    chunk_data_at_ = 0;
    std::size_t consumed = 0;
    auto status = chunked_.Feed(Pending().substr(0, kChunkFeed), chunk_data_, consumed);
    Consume(consumed);
    if (status == ChunkedDecoder::Status::kError) return -1;
    if (chunked_.OverheadBytes() > settings().max_header_bytes) return -1;
    if (status == ChunkedDecoder::Status::kDone) chunks_ended_ = true;
  }
  std::size_t n = std::min(into.size(), chunk_data_.size() - chunk_data_at_);
  std::memcpy(into.data(), chunk_data_.data() + chunk_data_at_, n);
  chunk_data_at_ += n;
  if (chunks_ended_ && chunk_data_at_ == chunk_data_.size()) body_done_ = true;
  return static_cast<std::ptrdiff_t>(n);
}

errors::Result<void> Connection::WaitForBody() {
  LeaveLoop();
  // The client holds the body back until it hears that the server wants it.
  if (head_.expect_continue && !continue_sent_ && Buffered() == 0) {
    continue_sent_ = true;
    if (!SendContinue()) return BodyFailed(0, "http: cannot send 100 Continue");
  }
  if (capacity_ - end_ < read_size_) Grow();
  auto waited = std::chrono::milliseconds(0);
  for (;;) {
    if (server_.stopping.load(std::memory_order_relaxed)) {
      return BodyFailed(503, "http: server shutting down");
    }
    pollfd ready{fd_, POLLIN, 0};
    int polled = ::poll(&ready, 1, kWaitSliceMs);
    if (polled < 0 && errno != EINTR) return BodyFailed(0, "http: reading the request body failed");
    if (polled <= 0) {
      waited += std::chrono::milliseconds(kWaitSliceMs);
      if (waited >= settings().idle_timeout) {
        return BodyFailed(408, "http: timeout reading the request body");
      }
      continue;
    }
    std::size_t offered = capacity_ - end_;
    ssize_t n = ::recv(fd_, buffer_.get() + end_, offered, 0);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) == offered)
        read_size_ = std::min(read_size_ * 2, kLargestRead);
      return {};
    }
    if (n == 0) return BodyFailed(400, "http: unexpected EOF reading the request body");
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return BodyFailed(0, "http: reading the request body failed");
    }
  }
}

errors::Result<void> Connection::BodyFailed(int status, std::string message) {
  body_broken_ = true;
  if (body_refusal_ == 0) body_refusal_ = status;
  return errors::Fail(std::move(message));
}

bool Connection::SendContinue() {
  std::string_view left = kContinue;
  while (!left.empty()) {
    ssize_t n = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
    if (n > 0) {
      left.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLOUT, 0};
      auto timeout = static_cast<int>(settings().write_timeout.count());
      if (::poll(&ready, 1, timeout) > 0) continue;
    }
    return false;
  }
  return true;
}

void Connection::LeaveLoop() {
  LoopRun* run = EventLoops::CurrentRun();
  if (run != nullptr && &run->worker == &worker_) server_.loops.Release(*run);
}

void Connection::AnswerBodyRefusal(ResponseWriter& w) const {
  if (body_refusal_ == 0 || w.Status() != 0) return;
  switch (body_refusal_) {
    case 413:
      Error(w, "Request Entity Too Large", 413);
      break;
    case 503:
      w.header().Set("Retry-After", "1");
      Error(w, "Service Unavailable", 503);
      break;
    case 408:
      Error(w, "Request Timeout", 408);
      break;
    default:
      Error(w, "Bad Request", 400);
      break;
  }
}

bool Connection::BodyLeavesConnectionUsable() const {
  if (body_broken_) return false;
  if (body_done_) return true;
  // The client still waits to hear whether to send the body: it would send it after the
  // answer, or never.
  if (head_.expect_continue && !continue_sent_) return false;
  if (head_.framing == BodyFraming::kLength) return body_remaining_ <= Buffered() + kDrainBytes;
  return true;
}

bool Connection::StartDraining() {
  phase_ = Phase::kDraining;
  drained_ = 0;
  deadline_ = Clock::now() + settings().idle_timeout;
  return DrainBody();
}

bool Connection::DrainBody() {
  char scratch[16 << 10];
  for (;;) {
    std::ptrdiff_t n = TakeBufferedBody(scratch);
    if (n < 0 ||
        drained_ + static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(n, 0)) > kDrainBytes) {
      CloseAfterResponse();
      return false;
    }
    if (body_done_) {
      EnterIdle();
      return true;
    }
    if (n == 0) {
      WaitRead();
      return false;
    }
    drained_ += static_cast<std::uint64_t>(n);
    deadline_ = Clock::now() + settings().idle_timeout;
  }
}

}  // namespace http::detail
