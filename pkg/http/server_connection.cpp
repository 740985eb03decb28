#include "pkg/http/server_connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "pkg/http/date.hpp"
#include "pkg/http/error_reply.hpp"
#include "pkg/http/server_h2_connection.hpp"

namespace http::detail {

namespace {

// Bytes one connection may send in one go before the loop serves its other connections.
constexpr std::uint64_t kWriteTurn = 4 << 20;
// File ranges up to this size are copied into the answer rather than sent with sendfile.
constexpr std::uint64_t kInlineFileBytes = 16 << 10;

std::string FormatRemote(const tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

}  // namespace

std::string_view CurrentDate() {
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached;
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    cached_second = now;
    cached = FormatHTTPDate(now);
  }
  return cached;
}

void RunHandler(const ServerSettings& settings, Exchange& exchange, std::string_view remote) {
  // "OPTIONS *" asks about the server as a whole, not about a resource: it is answered here,
  // with no body, and no handler has a say in it (the parser lets "*" through for OPTIONS only).
  if (exchange.request.path == "*") {
    exchange.response.WriteHeader(200);
    return;
  }
  auto failed = [&](std::string_view what) {
    settings.log("http: panic serving " + std::string(remote) + ": " + OneLine(what));
    exchange.response.Reset();
    Error(exchange.response, "Internal Server Error", 500);
  };
  try {
    if (settings.handler) {
      settings.handler(exchange.response, exchange.request);
    } else {
      NotFound(exchange.response);
    }
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("unknown exception");
  }
}

void Connection::Start() {
  error_code ec;
  socket_.non_blocking(true, ec);
  socket_.set_option(tcp::no_delay(true), ec);
  auto remote = socket_.remote_endpoint(ec);
  if (!ec) remote_ = FormatRemote(remote);
  fd_ = socket_.native_handle();
  EnterIdle();
  // The first request's head is timed from the accept, as its bytes may have arrived long
  // before a busy server got to them; a connection that never sends is not kept for the
  // whole idle time either.
  deadline_ = accepted_ + settings().read_header_timeout;
  WaitRead();
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  auto self = shared_from_this();
  EndBody();
  error_code ec;
  socket_.close(ec);
  worker_.connections.erase(this);
  server_.ConnectionClosed();
}

void Connection::CheckDeadline(Clock::time_point now) {
  if (phase_ != Phase::kHandling && now >= deadline_) Close();
}

void Connection::CloseIfIdle() {
  if (phase_ == Phase::kIdle && Buffered() == 0) Close();
}

void Connection::Consume(std::size_t n) {
  begin_ += n;
  if (begin_ == end_) begin_ = end_ = 0;
}

void Connection::EnterIdle() {
  phase_ = Phase::kIdle;
  head_scan_ = 0;
  deadline_ = Clock::now() + settings().idle_timeout;
  if (Buffered() == 0 && capacity_ > kFirstRead) {
    // A large request is over: do not keep its buffer while waiting for the next one.
    buffer_.reset();
    capacity_ = begin_ = end_ = 0;
    read_size_ = kFirstRead;
  }
}

void Connection::WaitRead() {
  if (phase_ == Phase::kLingering) {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
      if (self->closed_) return;
      if (ec) return self->Close();
      self->Drain();
    });
    return;
  }
  if (capacity_ - end_ < read_size_) Grow();
  std::size_t offered = capacity_ - end_;
  socket_.async_receive(asio::buffer(buffer_.get() + end_, offered),
                        [self = shared_from_this(), offered](const error_code& ec, std::size_t n) {
                          if (self->closed_) return;
                          if (ec || n == 0) return self->Close();
                          self->end_ += n;
                          if (n == offered) {
                            self->read_size_ = std::min(self->read_size_ * 2, kLargestRead);
                          }
                          self->Process();
                        });
}

void Connection::WaitWrite() {
  socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& ec) {
    if (self->closed_) return;
    if (ec) return self->Close();
    self->ContinueWrite();
  });
}

void Connection::Grow() {
  std::size_t unread = Buffered();
  if (begin_ > 0 && capacity_ - unread >= read_size_) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
  } else {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, unread + read_size_);
    std::unique_ptr<char[]> bigger(new char[capacity]);  // not zeroed: only read into
    if (unread > 0) std::memcpy(bigger.get(), buffer_.get() + begin_, unread);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }
  begin_ = 0;
  end_ = unread;
}

void Connection::Process() {
  while (!closed_) {
    if (phase_ == Phase::kDraining) {
      if (!DrainBody()) return;
    }
    if (phase_ == Phase::kIdle || phase_ == Phase::kHead) {
      if (!ReadHead()) return;
    }
    if (!Dispatch()) return;
  }
}

bool Connection::ReadHead() {
  if (phase_ == Phase::kIdle) {
    // Empty lines before a request line are tolerated.
    std::string_view pending = Pending();
    std::size_t blanks = 0;
    while (blanks < pending.size() && (pending[blanks] == '\r' || pending[blanks] == '\n')) {
      ++blanks;
    }
    Consume(blanks);
    if (Buffered() == 0) {
      WaitRead();
      return false;
    }
    if (first_request_ && settings().http2_prior_knowledge && MayBeHttp2Preface(Pending())) {
      if (Buffered() < h2::kClientPreface.size()) {
        WaitRead();
        return false;
      }
      return HandOffToHttp2();
    }
    phase_ = Phase::kHead;
    head_scan_ = 0;
    if (!first_request_) deadline_ = Clock::now() + settings().read_header_timeout;
  }
  std::string_view pending = Pending();
  std::size_t end = FindHeadEnd(pending, head_scan_);
  if (end == std::string_view::npos) {
    if (pending.size() > settings().max_header_bytes) return Refuse(431);
    WaitRead();
    return false;
  }
  if (end > settings().max_header_bytes) return Refuse(431);
  HeadResult parsed = ParseRequestHead(pending.substr(0, end));
  Consume(end);
  if (!parsed.ok) return Refuse(parsed.error.status);
  head_ = std::move(parsed.head);
  if (head_.framing == BodyFraming::kLength && head_.content_length > settings().max_body_bytes) {
    return Refuse(413);
  }
  exchange_ = std::make_shared<Exchange>();
  exchange_->request = std::move(head_.request);
  exchange_->request.remote_addr = remote_;
  StartBody();
  phase_ = Phase::kHandling;
  return true;
}

bool Connection::Dispatch() {
  phase_ = Phase::kHandling;
  stream_gone_ = false;
  exchange_->response.SetStream(this);
  LoopRun* run = EventLoops::CurrentRun();
  if (run == nullptr) {  // not on a loop thread (cannot happen while serving)
    RunHandler(settings(), *exchange_, remote_);
    return Respond();
  }
  server_.loops.EnterHandler(*run);
  RunHandler(settings(), *exchange_, remote_);
  if (EventLoops::LeaveHandler(*run)) return Respond();
  // The handler took so long that the loop went on with another thread: that thread sends
  // the answer, and this one leaves the loop.
  run->handover = [self = shared_from_this()] {
    if (self->closed_) return;
    if (self->Respond()) self->Process();
  };
  return false;
}

bool Connection::HandOffToHttp2() {
  auto http2 = std::make_shared<H2Connection>(server_, worker_, std::move(socket_),
                                              std::string(Pending()), remote_);
  Consume(Buffered());
  // The socket, and its place in the count of open connections, belong to the new one now.
  closed_ = true;
  auto self = shared_from_this();
  worker_.connections.erase(this);
  worker_.connections.emplace(http2.get(), http2);
  http2->Start();
  return false;
}

ResponseContext Connection::MakeContext() {
  ResponseContext context;
  context.head_request = exchange_->request.method == "HEAD";
  context.keep_alive = head_.keep_alive && !server_.stopping.load(std::memory_order_relaxed) &&
                       BodyLeavesConnectionUsable();
  context.http10 = exchange_->request.version_minor == 0;
  context.date = CurrentDate();
  context.log = settings().log;
  return context;
}

bool Connection::Respond() {
  BufferedResponse& response = exchange_->response;
  response.SetStream(nullptr);
  if (response.Streaming() && stream_gone_) {
    Close();
    return false;
  }
  AnswerBodyRefusal(response);
  out_ = response.Finish(MakeContext());
  InlineSmallFiles(out_);
  close_after_ = out_.close;
  if (!StartWrite()) return false;
  return FinishExchange();
}

void Connection::InlineSmallFiles(OutgoingResponse& out) {
  if (out.body.size() == 1 && out.body[0].file && out.body[0].length <= kInlineFileBytes) {
    BodyPiece& piece = out.body[0];
    std::size_t head = out.head.size();
    auto length = static_cast<std::size_t>(piece.length);
    out.head.resize(head + length);
    ssize_t n =
        ::pread(piece.file->fd(), out.head.data() + head, length, static_cast<off_t>(piece.offset));
    if (n == static_cast<ssize_t>(length)) {
      out.body.clear();
      return;
    }
    out.head.resize(head);  // sendfile will tell
  }
  // Of an answer of many ranges only the first small ones, kInlineFileBytes in all, are read
  // in: the others stay in the file, so a multipart answer never sits in memory whole.
  std::uint64_t budget = kInlineFileBytes;
  for (auto& piece : out.body) {
    if (!piece.file || piece.length > budget) continue;
    std::string bytes(static_cast<std::size_t>(piece.length), '\0');
    ssize_t n =
        ::pread(piece.file->fd(), bytes.data(), bytes.size(), static_cast<off_t>(piece.offset));
    if (n != static_cast<ssize_t>(bytes.size())) continue;  // sendfile will tell
    piece.bytes = std::move(bytes);
    piece.file.reset();
    budget -= piece.length;
  }
}

bool Connection::Refuse(int status) {
  exchange_.reset();
  out_ = OutgoingResponse{};
  out_.head = ServerErrorResponse(status, CurrentDate());
  close_after_ = true;
  linger_ = true;
  if (StartWrite()) FinishExchange();
  return false;
}

bool Connection::FinishExchange() {
  first_request_ = false;
  EndBody();
  exchange_.reset();
  out_ = OutgoingResponse{};
  // A client may still be sending the body nobody read: closing at once could reset the
  // connection before it has read the answer.
  if (!body_done_) linger_ = true;
  if (close_after_ || server_.stopping.load(std::memory_order_relaxed)) {
    CloseAfterResponse();
    return false;
  }
  if (!body_done_) return StartDraining();
  EnterIdle();
  return true;
}

void Connection::CloseAfterResponse() {
  ::shutdown(fd_, SHUT_WR);
  if (!linger_ && Buffered() == 0) return Close();
  phase_ = Phase::kLingering;
  deadline_ = Clock::now() + std::chrono::milliseconds(500);
  Drain();
}

void Connection::Drain() {
  char scratch[16 << 10];
  // Bounded, so a client that keeps sending cannot hold the event loop here.
  for (int reads = 0;; ++reads) {
    if (reads == 64) {
      asio::post(worker_.context, [self = shared_from_this()] {
        if (!self->closed_) self->Drain();
      });
      return;
    }
    ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WaitRead();
    return Close();
  }
}

bool Connection::StartWrite() {
  phase_ = Phase::kWriting;
  write_index_ = 0;
  write_offset_ = 0;
  deadline_ = Clock::now() + settings().write_timeout;
  return WriteOut();
}

void Connection::ContinueWrite() {
  if (!WriteOut()) return;
  if (FinishExchange()) Process();
}

std::string_view Connection::ItemBytes(std::size_t i) const {
  return i == 0 ? std::string_view(out_.head) : std::string_view(out_.body[i - 1].bytes);
}

bool Connection::WriteOut() {
  std::uint64_t sent_this_turn = 0;
  while (write_index_ < ItemCount()) {
    if (sent_this_turn >= kWriteTurn) {
      asio::post(worker_.context, [self = shared_from_this()] {
        if (!self->closed_) self->ContinueWrite();
      });
      return false;
    }
    ssize_t n = ItemIsFile(write_index_) ? SendFileItem() : SendMemoryItems();
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitWrite();
      } else {
        Close();
      }
      return false;
    }
    if (n == 0) {  // a file shorter than announced: the length cannot be kept
      Close();
      return false;
    }
    sent_this_turn += static_cast<std::uint64_t>(n);
    deadline_ = Clock::now() + settings().write_timeout;
  }
  return true;
}

ssize_t Connection::SendMemoryItems() {
  constexpr std::size_t kMaxIov = 64;
  iovec iov[kMaxIov];
  std::size_t count = 0;
  std::size_t i = write_index_;
  for (; i < ItemCount() && count < kMaxIov && !ItemIsFile(i); ++i) {
    std::string_view bytes = ItemBytes(i);
    std::size_t skip = i == write_index_ ? static_cast<std::size_t>(write_offset_) : 0;
    if (bytes.size() == skip) continue;  // an empty piece (the head of a streamed rest)
    iov[count].iov_base = const_cast<char*>(bytes.data() + skip);
    iov[count].iov_len = bytes.size() - skip;
    ++count;
  }
  msghdr message{};
  message.msg_iov = iov;
  message.msg_iovlen = count;
  // A file range follows: hold the head back so both leave in the same packets.
  int flags = MSG_NOSIGNAL | (i < ItemCount() ? MSG_MORE : 0);
  ssize_t n = count == 0 ? 0 : ::sendmsg(fd_, &message, flags);
  if (count == 0) {  // only empty pieces: step over them
    write_index_ = i;
    write_offset_ = 0;
    return 1;
  }
  if (n <= 0) return n < 0 ? n : -1;
  auto left = static_cast<std::size_t>(n);
  while (left > 0 || (write_index_ < ItemCount() && !ItemIsFile(write_index_) &&
                      ItemBytes(write_index_).size() == write_offset_)) {
    if (write_index_ >= ItemCount() || ItemIsFile(write_index_)) break;
    std::size_t rest = ItemBytes(write_index_).size() - static_cast<std::size_t>(write_offset_);
    if (left < rest) {
      write_offset_ += left;
      left = 0;
      break;
    }
    left -= rest;
    ++write_index_;
    write_offset_ = 0;
  }
  return n;
}

ssize_t Connection::SendFileItem() {
  const BodyPiece& piece = out_.body[write_index_ - 1];
  if (piece.file->Changed()) return AbortChangedFile();
  std::uint64_t left = piece.length - write_offset_;
  auto offset = static_cast<off_t>(piece.offset + write_offset_);
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kWriteTurn));
  ssize_t n = ::sendfile(fd_, piece.file->fd(), &offset, want);
  if (n > 0 && piece.file->Changed()) return AbortChangedFile();
  if (n > 0) {
    write_offset_ += static_cast<std::uint64_t>(n);
    if (write_offset_ == piece.length) {
      ++write_index_;
      write_offset_ = 0;
    }
  }
  return n;
}

// A file rewritten in place while it is sent: what follows would not belong to what went
// before, and the answer's length can no longer be kept honestly. The connection is reset
// (what is still queued is dropped), so the client sees an answer cut short, never a mixture
// of two files.
ssize_t Connection::AbortChangedFile() {
  linger reset{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  errno = ECONNABORTED;
  return -1;
}

}  // namespace http::detail
