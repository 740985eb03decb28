#include "pkg/http/server.hpp"

// <utility> before Asio: g++ 12 needs it for Asio's headers.
#include <utility>

// Asio's fences are not understood by ThreadSanitizer builds, which g++ reports as a warning;
// the fences are Asio's own business.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pkg/http/date.hpp"
#include "pkg/http/error_reply.hpp"
#include "pkg/http/server_parse.hpp"
#include "pkg/http/server_response.hpp"
#include "pkg/logger/line.hpp"

namespace http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Bytes one connection may send in one go before the loop serves its other connections.
constexpr std::uint64_t kWriteTurn = 4 << 20;
// Reads start small, so that an idle keep-alive connection holds little memory, and grow
// while they keep filling the space offered (large heads, bodies, pipelines).
constexpr std::size_t kFirstRead = 4 << 10;
constexpr std::size_t kLargestRead = 256 << 10;
// File ranges up to this size are copied into the answer rather than sent with sendfile.
constexpr std::uint64_t kInlineFileBytes = 16 << 10;

// The Date value, formatted once a second per thread.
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

// One event loop per processor this process may run on (its affinity mask, which a container
// or taskset narrows), not per processor of the machine.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string FormatRemote(const tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

// Threads for the event loops. Each loop has one thread at a time; when a handler holds that
// thread too long the loop gets another one from here, and the held thread comes back once
// its handler returns. An idle thread takes the next job; when none is idle a new thread is
// started. Threads that stay idle for a while end.
class ThreadPool {
 public:
  ThreadPool() : state_(std::make_shared<State>()) {}

  // False when no thread exists to run the job (none could be started): it then waits for
  // one. With some threads busy but none startable, the job waits for a busy one to come free.
  bool Submit(std::function<void()> job) {
    std::unique_lock lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (state_->idle >= state_->jobs.size()) {
      state_->wake.notify_one();
      return true;
    }
    try {
      std::thread([state = state_] { Run(*state); }).detach();
      ++state_->threads;
    } catch (const std::system_error&) {
      // Out of threads: the job waits for a busy thread to come free.
    }
    return state_->threads > 0;
  }

  // Idle threads end; busy ones end after their job.
  void Stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
  }

  // After Stop: waits until every thread has ended, at most for timeout. False when some
  // thread is still busy.
  bool WaitForThreads(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, timeout, [&] { return state_->threads == 0; });
  }

  bool HasThreads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads > 0;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;
    std::size_t threads = 0;
    bool stopping = false;
  };

  static void Run(State& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
      ++s.idle;
      bool woke = s.wake.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return !s.jobs.empty() || s.stopping; });
      --s.idle;
      if (s.jobs.empty()) {
        if (!woke || s.stopping) break;
        continue;
      }
      auto job = std::move(s.jobs.front());
      s.jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    --s.threads;
    s.ended.notify_all();
  }

  std::shared_ptr<State> state_;
};

class Connection;

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One event loop and the connections it serves.
struct Worker {
  asio::io_context context{1};
  asio::steady_timer ticker{context};
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
  // Handlers run on the loop's thread. The turn is odd while that thread runs one; every
  // handler start and end moves it on by one, and so does the watchdog when it gives the loop
  // a new thread (the thread in the handler learns of it when it tries to move the turn on).
  std::atomic<std::uint64_t> turn{0};
  std::atomic<std::int64_t> handler_since{0};  // SteadyNanos at the current handler's start
};

// The calling thread's share in serving a loop, while it runs that loop.
struct LoopRun {
  Worker& worker;
  std::uint64_t turn;
  bool replaced = false;
  // The rest of the exchange whose handler outlasted this thread's turn, for the loop's new
  // thread. Posted from outside the loop's call stack, so that the loop wakes up for it.
  std::function<void()> handover;
};

thread_local LoopRun* current_run = nullptr;

// One request and its answer.
struct Exchange {
  Request request;
  BufferedResponse response;
};

}  // namespace

struct Server::Impl {
  explicit Impl(ServerSettings s) : settings(std::move(s)) {
    if (!settings.log) settings.log = logger::Print;
    unsigned n = settings.io_threads;
    if (n == 0) n = UsableProcessors();
    for (unsigned i = 0; i < n; ++i)
      workers.push_back(std::make_unique<Worker>());
    acceptor = std::make_unique<tcp::acceptor>(workers[0]->context);
  }

  errors::Result<void> Listen();
  errors::Result<void> Serve();
  void Shutdown();
  void Accept();
  void Tick(Worker& worker);
  void ConnectionClosed();
  Clock::duration TickInterval() const;

  // Runs worker's loop on the calling thread until the watchdog hands the loop to another
  // thread or the loop stops.
  void RunLoop(Worker& worker, std::uint64_t turn);
  bool StartLoopThread(Worker& worker, std::uint64_t turn);
  void EnterHandler(LoopRun& run);
  // False when the loop was handed to another thread while the handler ran.
  static bool LeaveHandler(LoopRun& run);
  void Watch();
  void StopWatchdog();

  ServerSettings settings;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::signal_set> signals;
  ThreadPool pool;
  std::size_t next_worker = 0;
  bool listening = false;

  // The watchdog looks at the loops every few hundred microseconds while handlers run, and
  // sleeps while none has run for a while; the first handler after that wakes it.
  std::thread watchdog;
  std::mutex watch_mutex;
  std::condition_variable watch_wake;
  bool watch_stop = false;
  std::atomic<bool> watchdog_asleep{false};

  std::mutex mutex;
  std::condition_variable changed;
  bool stopping_locked = false;
  std::size_t open_connections = 0;
  std::atomic<bool> stopping{false};
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, Worker& worker, tcp::socket socket, Clock::time_point accepted)
      : server_(server), worker_(worker), socket_(std::move(socket)), accepted_(accepted) {}

  void Start() {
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

  // Ends the connection at once.
  void Close() {
    if (closed_) return;
    closed_ = true;
    auto self = shared_from_this();
    error_code ec;
    socket_.close(ec);
    worker_.connections.erase(this);
    server_.ConnectionClosed();
  }

  void CheckDeadline(Clock::time_point now) {
    if (phase_ != Phase::kHandling && now >= deadline_) Close();
  }

  // At shutdown: a connection waiting for its next request ends now; others end after the
  // answer they are working on.
  void CloseIfIdle() {
    if (phase_ == Phase::kIdle && Buffered() == 0) Close();
  }

 private:
  enum class Phase { kIdle, kHead, kBody, kHandling, kWriting, kLingering };
  enum class AfterWrite { kReadBody, kFinishExchange };

  const ServerSettings& settings() const { return server_.settings; }
  std::size_t Buffered() const { return end_ - begin_; }
  std::string_view Pending() const { return {buffer_.get() + begin_, Buffered()}; }
  void Consume(std::size_t n) {
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
  }

  void EnterIdle() {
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

  // Asks the event loop for the next bytes. A receive (rather than a readiness wait) lets the
  // loop skip re-arming the descriptor after a read that drained the socket: one system call
  // less per request on a keep-alive connection.
  void WaitRead() {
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
    socket_.async_receive(
        asio::buffer(buffer_.get() + end_, offered),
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

  void WaitWrite() {
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& ec) {
      if (self->closed_) return;
      if (ec) return self->Close();
      self->ContinueWrite();
    });
  }

  // Makes room for another read: moves unread bytes to the front, or enlarges the buffer.
  void Grow() {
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

  // Reads and answers requests while the bytes are there and answers go out at once.
  void Process() {
    while (!closed_) {
      if (phase_ == Phase::kIdle || phase_ == Phase::kHead) {
        if (!ReadHead()) return;
      }
      if (phase_ == Phase::kBody) {
        if (!ReadBody()) return;
      }
      if (!Dispatch()) return;
    }
  }

  bool ReadHead() {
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
    if (head_.framing == BodyFraming::kNone) {
      phase_ = Phase::kHandling;
      return true;
    }
    phase_ = Phase::kBody;
    deadline_ = Clock::now() + settings().idle_timeout;
    body_remaining_ = head_.content_length;
    chunked_ = ChunkedDecoder();
    exchange_->request.body.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(body_remaining_, kLargestRead)));
    if (head_.expect_continue && Buffered() == 0) {
      out_ = OutgoingResponse{};
      out_.head = std::string(kContinue);
      after_write_ = AfterWrite::kReadBody;
      return StartWrite();
    }
    return true;
  }

  bool ReadBody() {
    std::string& body = exchange_->request.body;
    if (head_.framing == BodyFraming::kLength) {
      std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(body_remaining_, Buffered()));
      body.append(Pending().substr(0, n));
      Consume(n);
      body_remaining_ -= n;
      if (body_remaining_ > 0) {
        if (n > 0) deadline_ = Clock::now() + settings().idle_timeout;
        WaitRead();
        return false;
      }
    } else {
      std::size_t consumed = 0;
      std::size_t before = body.size();
      auto status = chunked_.Feed(Pending(), body, consumed);
      Consume(consumed);
      if (status == ChunkedDecoder::Status::kError) return Refuse(400);
      if (body.size() > settings().max_body_bytes) return Refuse(413);
      if (chunked_.OverheadBytes() > settings().max_header_bytes) return Refuse(400);
      if (status == ChunkedDecoder::Status::kMore) {
        if (consumed > 0 || body.size() > before) {
          deadline_ = Clock::now() + settings().idle_timeout;
        }
        WaitRead();
        return false;
      }
    }
    phase_ = Phase::kHandling;
    return true;
  }

  // Runs the handler for the request just read, on the loop's thread. True when its answer
  // went out already.
  bool Dispatch() {
    phase_ = Phase::kHandling;
    LoopRun* run = current_run;
    if (run == nullptr) {  // not on a loop thread (cannot happen while serving)
      RunHandler(*exchange_);
      return Respond();
    }
    server_.EnterHandler(*run);
    RunHandler(*exchange_);
    if (Server::Impl::LeaveHandler(*run)) return Respond();
    // The handler took so long that the loop went on with another thread: that thread sends
    // the answer, and this one leaves the loop.
    run->handover = [self = shared_from_this()] {
      if (self->closed_) return;
      if (self->Respond()) self->Process();
    };
    return false;
  }

  void RunHandler(Exchange& exchange) const {
    try {
      if (settings().handler) {
        settings().handler(exchange.response, exchange.request);
      } else {
        NotFound(exchange.response);
      }
    } catch (const std::exception& e) {
      Failed(exchange, e.what());
    } catch (...) {
      Failed(exchange, "unknown exception");
    }
  }

  void Failed(Exchange& exchange, std::string_view what) const {
    settings().log("http: panic serving " + remote_ + ": " + OneLine(what));
    exchange.response.Reset();
    Error(exchange.response, "Internal Server Error", 500);
  }

  bool Respond() {
    ResponseContext context;
    context.head_request = exchange_->request.method == "HEAD";
    context.keep_alive = head_.keep_alive && !server_.stopping.load(std::memory_order_relaxed);
    context.http10 = exchange_->request.version_minor == 0;
    context.date = CurrentDate();
    context.log = settings().log;
    out_ = exchange_->response.Finish(context);
    InlineSmallFiles(out_);
    close_after_ = out_.close;
    after_write_ = AfterWrite::kFinishExchange;
    if (!StartWrite()) return false;
    return FinishExchange();
  }

  // A small file range is read into the answer: one send for head and body costs less than a
  // send followed by a sendfile. A body that is one such range goes right behind the head,
  // in the same buffer. Larger ranges stay in their files.
  static void InlineSmallFiles(OutgoingResponse& out) {
    if (out.body.size() == 1 && out.body[0].file && out.body[0].length <= kInlineFileBytes) {
      BodyPiece& piece = out.body[0];
      std::size_t head = out.head.size();
      auto length = static_cast<std::size_t>(piece.length);
      out.head.resize(head + length);
      ssize_t n = ::pread(piece.file->fd(), out.head.data() + head, length,
                          static_cast<off_t>(piece.offset));
      if (n == static_cast<ssize_t>(length)) {
        out.body.clear();
        return;
      }
      out.head.resize(head);  // sendfile will tell
    }
    for (auto& piece : out.body) {
      if (!piece.file || piece.length > kInlineFileBytes) continue;
      std::string bytes(static_cast<std::size_t>(piece.length), '\0');
      ssize_t n =
          ::pread(piece.file->fd(), bytes.data(), bytes.size(), static_cast<off_t>(piece.offset));
      if (n != static_cast<ssize_t>(bytes.size())) continue;  // sendfile will tell
      piece.bytes = std::move(bytes);
      piece.file.reset();
    }
  }

  // Answers a request that cannot reach a handler and ends the connection.
  bool Refuse(int status) {
    exchange_.reset();
    out_ = OutgoingResponse{};
    out_.head = ServerErrorResponse(status, CurrentDate());
    close_after_ = true;
    linger_ = true;
    after_write_ = AfterWrite::kFinishExchange;
    if (StartWrite()) FinishExchange();
    return false;
  }

  bool FinishExchange() {
    first_request_ = false;
    exchange_.reset();
    out_ = OutgoingResponse{};
    if (close_after_ || server_.stopping.load(std::memory_order_relaxed)) {
      CloseAfterResponse();
      return false;
    }
    EnterIdle();
    return true;
  }

  // Ends the sending side; when the client may still be sending (an error answer, unread
  // pipelined bytes), its bytes are read and dropped for a moment so that closing does not
  // reset the connection before the client has read the answer.
  void CloseAfterResponse() {
    ::shutdown(fd_, SHUT_WR);
    if (!linger_ && Buffered() == 0) return Close();
    phase_ = Phase::kLingering;
    deadline_ = Clock::now() + std::chrono::milliseconds(500);
    Drain();
  }

  void Drain() {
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

  bool StartWrite() {
    phase_ = phase_ == Phase::kBody ? Phase::kBody : Phase::kWriting;
    write_index_ = 0;
    write_offset_ = 0;
    deadline_ = Clock::now() + settings().write_timeout;
    return WriteOut();
  }

  void ContinueWrite() {
    if (!WriteOut()) return;
    if (after_write_ == AfterWrite::kReadBody) {
      out_ = OutgoingResponse{};
      return Process();
    }
    if (FinishExchange()) Process();
  }

  // Item 0 is the head, item i the body piece i - 1.
  std::size_t ItemCount() const { return out_.body.size() + 1; }
  bool ItemIsFile(std::size_t i) const { return i > 0 && out_.body[i - 1].file != nullptr; }
  std::string_view ItemBytes(std::size_t i) const {
    return i == 0 ? std::string_view(out_.head) : std::string_view(out_.body[i - 1].bytes);
  }

  // Sends what is left of out_. True when all of it went out; false when the socket is full
  // (a wait is registered) or the connection ended.
  bool WriteOut() {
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

  ssize_t SendMemoryItems() {
    constexpr std::size_t kMaxIov = 64;
    iovec iov[kMaxIov];
    std::size_t count = 0;
    std::size_t i = write_index_;
    for (; i < ItemCount() && count < kMaxIov && !ItemIsFile(i); ++i) {
      std::string_view bytes = ItemBytes(i);
      std::size_t skip = i == write_index_ ? static_cast<std::size_t>(write_offset_) : 0;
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

  ssize_t SendFileItem() {
    const BodyPiece& piece = out_.body[write_index_ - 1];
    std::uint64_t left = piece.length - write_offset_;
    auto offset = static_cast<off_t>(piece.offset + write_offset_);
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kWriteTurn));
    ssize_t n = ::sendfile(fd_, piece.file->fd(), &offset, want);
    if (n > 0) {
      write_offset_ += static_cast<std::uint64_t>(n);
      if (write_offset_ == piece.length) {
        ++write_index_;
        write_offset_ = 0;
      }
    }
    return n;
  }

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
  std::uint64_t body_remaining_ = 0;
  ChunkedDecoder chunked_;

  OutgoingResponse out_;
  AfterWrite after_write_ = AfterWrite::kFinishExchange;
  std::size_t write_index_ = 0;
  std::uint64_t write_offset_ = 0;
  bool close_after_ = false;
  bool linger_ = false;
};

// "host:port" split at the last colon; the port as a number, or -1 when out of range, -2 when
// not a number.
struct ListenAddress {
  std::string host;
  int port = -1;
};

int ParsePort(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return -2;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -2;
    value = value * 10 + (c - '0');
    if (value > 65535) value = 65536;
  }
  if (negative && value != 0) return -1;
  return value > 65535 ? -1 : static_cast<int>(value);
}

}  // namespace

errors::Result<void> Server::Impl::Listen() {
  const std::string& address = settings.address;
  auto fail = [&](std::string what) {
    return errors::Fail("listen tcp " + address + ": " + std::move(what));
  };
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("missing port in address");
  std::string host = address.substr(0, colon);
  int port = ParsePort(std::string_view(address).substr(colon + 1));
  if (port == -2) return fail("unknown port");
  if (port < 0) return fail("invalid port");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost") host = "127.0.0.1";

  error_code ec;
  tcp::endpoint endpoint;
  bool dual_stack = host.empty();
  if (dual_stack) {
    endpoint = tcp::endpoint(tcp::v6(), static_cast<unsigned short>(port));
  } else {
    auto ip = asio::ip::make_address(host, ec);
    if (ec) return fail("lookup " + host + ": no such host");
    endpoint = tcp::endpoint(ip, static_cast<unsigned short>(port));
  }

  auto open_and_bind = [&](const tcp::endpoint& at, bool v6_any) -> error_code {
    error_code e;
    if (acceptor->is_open()) acceptor->close(e);
    acceptor->open(at.protocol(), e);
    if (e) return e;
    acceptor->set_option(tcp::acceptor::reuse_address(true), e);
    if (v6_any) acceptor->set_option(asio::ip::v6_only(false), e);
    acceptor->bind(at, e);
    return e;
  };
  ec = open_and_bind(endpoint, dual_stack);
  if (dual_stack && (ec == asio::error::address_family_not_supported ||
                     ec.value() == EADDRNOTAVAIL || ec.value() == EPROTONOSUPPORT)) {
    ec = open_and_bind(tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port)), false);
  }
  if (ec) {
    error_code ignored;
    acceptor->close(ignored);
    return fail("bind: " + LowerFirst(ec.message()));
  }
  acceptor->listen(SOMAXCONN, ec);
  if (ec) {
    error_code ignored;
    acceptor->close(ignored);
    return fail("listen: " + LowerFirst(ec.message()));
  }
  acceptor->non_blocking(true, ec);
  listening = true;
  return {};
}

void Server::Impl::Accept() {
  Worker& target = *workers[next_worker++ % workers.size()];
  acceptor->async_accept(target.context, [this, &target](const error_code& ec, tcp::socket socket) {
    if (stopping.load()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors and the like: try again shortly rather than spin.
      auto retry = std::make_shared<asio::steady_timer>(workers[0]->context);
      retry->expires_after(std::chrono::milliseconds(50));
      retry->async_wait([this, retry](const error_code&) {
        if (!stopping.load()) Accept();
      });
      return;
    }
    {
      std::lock_guard lock(mutex);
      ++open_connections;
    }
    auto accepted = Clock::now();
    asio::post(target.context, [this, &target, accepted, socket = std::move(socket)]() mutable {
      auto connection = std::make_shared<Connection>(*this, target, std::move(socket), accepted);
      target.connections.emplace(connection.get(), connection);
      if (stopping.load()) return connection->Close();
      connection->Start();
    });
    Accept();
  });
}

Clock::duration Server::Impl::TickInterval() const {
  auto shortest =
      std::min({settings.read_header_timeout, settings.idle_timeout, settings.write_timeout});
  auto interval = shortest / 4;
  return std::clamp<Clock::duration>(interval, std::chrono::milliseconds(10),
                                     std::chrono::seconds(1));
}

void Server::Impl::Tick(Worker& worker) {
  worker.ticker.expires_after(TickInterval());
  worker.ticker.async_wait([this, &worker](const error_code& ec) {
    if (ec) return;
    auto now = Clock::now();
    std::vector<std::shared_ptr<Connection>> all;
    all.reserve(worker.connections.size());
    for (auto& [raw, connection] : worker.connections)
      all.push_back(connection);
    bool closing = stopping.load();
    for (auto& connection : all) {
      connection->CheckDeadline(now);
      if (closing) connection->CloseIfIdle();
    }
    Tick(worker);
  });
}

void Server::Impl::ConnectionClosed() {
  std::lock_guard lock(mutex);
  --open_connections;
  changed.notify_all();
}

void Server::Impl::Shutdown() {
  {
    std::lock_guard lock(mutex);
    if (stopping_locked) return;
    stopping_locked = true;
    stopping.store(true);
    changed.notify_all();
  }
  asio::post(workers[0]->context, [this] {
    error_code ignored;
    acceptor->close(ignored);
    if (signals) signals->cancel(ignored);
  });
  for (auto& worker : workers) {
    asio::post(worker->context, [w = worker.get()] {
      std::vector<std::shared_ptr<Connection>> all;
      for (auto& [raw, connection] : w->connections)
        all.push_back(connection);
      for (auto& connection : all)
        connection->CloseIfIdle();
    });
  }
}

void Server::Impl::RunLoop(Worker& worker, std::uint64_t turn) {
  LoopRun run{worker, turn, false, {}};
  current_run = &run;
  while (!run.replaced && worker.context.run_one() > 0) {
  }
  current_run = nullptr;
  if (run.handover) asio::post(worker.context, std::move(run.handover));
}

bool Server::Impl::StartLoopThread(Worker& worker, std::uint64_t turn) {
  return pool.Submit([this, &worker, turn] { RunLoop(worker, turn); });
}

void Server::Impl::EnterHandler(LoopRun& run) {
  run.worker.handler_since.store(SteadyNanos(), std::memory_order_relaxed);
  ++run.turn;
  // Ordered against the watchdog's going to sleep: either it sees this handler, or this
  // thread sees it asleep and wakes it.
  run.worker.turn.store(run.turn, std::memory_order_seq_cst);
  if (watchdog_asleep.load(std::memory_order_seq_cst) && watchdog_asleep.exchange(false)) {
    std::lock_guard lock(watch_mutex);
    watch_wake.notify_one();
  }
}

bool Server::Impl::LeaveHandler(LoopRun& run) {
  std::uint64_t expected = run.turn;
  if (run.worker.turn.compare_exchange_strong(expected, run.turn + 1, std::memory_order_acq_rel)) {
    ++run.turn;
    return true;
  }
  run.replaced = true;
  return false;
}

void Server::Impl::Watch() {
  using namespace std::chrono;
  const auto limit = duration_cast<nanoseconds>(settings.handler_time_on_loop).count();
  const auto interval =
      std::clamp<microseconds>(duration_cast<microseconds>(settings.handler_time_on_loop) / 4,
                               microseconds(100), milliseconds(5));
  // Rounds without any handler before the watchdog sleeps (about 100 ms at the least).
  const int quiet_rounds = static_cast<int>(std::max<long>(1, 100'000 / interval.count()));
  std::vector<std::uint64_t> seen(workers.size());
  int quiet = 0;
  std::unique_lock lock(watch_mutex);
  while (!watch_stop) {
    watch_wake.wait_for(lock, interval, [&] { return watch_stop; });
    if (watch_stop) break;
    bool busy = false;
    const std::int64_t now = SteadyNanos();
    for (std::size_t i = 0; i < workers.size(); ++i) {
      Worker& worker = *workers[i];
      std::uint64_t turn = worker.turn.load(std::memory_order_acquire);
      if (turn != seen[i]) busy = true;
      seen[i] = turn;
      if (turn % 2 == 0) continue;
      busy = true;
      if (now - worker.handler_since.load(std::memory_order_relaxed) < limit) continue;
      // The handler is still the one that started then (the turn has not moved): the loop
      // goes on with a new thread from the next turn.
      if (worker.turn.compare_exchange_strong(turn, turn + 1, std::memory_order_acq_rel)) {
        seen[i] = turn + 1;
        StartLoopThread(worker, turn + 1);
      }
    }
    quiet = busy ? 0 : quiet + 1;
    if (quiet < quiet_rounds) continue;
    quiet = 0;
    watchdog_asleep.store(true, std::memory_order_seq_cst);
    bool running = false;
    for (auto& worker : workers)
      running = running || worker->turn.load(std::memory_order_seq_cst) % 2 == 1;
    if (!running) {
      watch_wake.wait(lock, [&] { return watch_stop || !watchdog_asleep.load(); });
    }
    watchdog_asleep.store(false);
  }
}

void Server::Impl::StopWatchdog() {
  {
    std::lock_guard lock(watch_mutex);
    watch_stop = true;
    watch_wake.notify_all();
  }
  if (watchdog.joinable()) watchdog.join();
}

errors::Result<void> Server::Impl::Serve() {
  if (!listening) {
    if (auto listened = Listen(); !listened) return listened;
  }
  // A peer that went away must show up as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (settings.handle_signals) {
    signals = std::make_unique<asio::signal_set>(workers[0]->context, SIGINT, SIGTERM);
    signals->async_wait([this](const error_code& ec, int) {
      if (!ec) Shutdown();
    });
  }
  Accept();
  using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<Guard> guards;
  bool started = true;
  for (auto& worker : workers) {
    guards.emplace_back(worker->context.get_executor());
    Tick(*worker);
    started = started && StartLoopThread(*worker, 0);
  }
  try {
    if (started) watchdog = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    started = false;
  }
  if (!started) {
    for (auto& worker : workers)
      worker->context.stop();
    pool.Stop();
    pool.WaitForThreads(settings.shutdown_timeout);
    return errors::Fail("http: cannot start the event-loop threads");
  }

  auto deadline = Clock::now() + settings.shutdown_timeout;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping_locked; });
    deadline = Clock::now() + settings.shutdown_timeout;
    changed.wait_until(lock, deadline, [&] { return open_connections == 0; });
  }
  StopWatchdog();
  for (auto& worker : workers) {
    worker->context.stop();
  }
  pool.Stop();
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pool.WaitForThreads(std::max(left, std::chrono::milliseconds(100)));
  return {};
}

Server::Server(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Server::~Server() {
  // A handler still running past the shutdown time holds on to the connection and its event
  // loop; they must outlive it, so they are left to the ending process.
  if (impl_ && impl_->pool.HasThreads()) (void)impl_.release();
}

errors::Result<void> Server::Listen() {
  return impl_->Listen();
}

int Server::Port() const {
  if (!impl_->listening) return 0;
  error_code ec;
  auto endpoint = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

errors::Result<void> Server::Serve() {
  return impl_->Serve();
}

void Server::Shutdown() {
  impl_->Shutdown();
}

bool Server::Drained() const {
  return !impl_->pool.HasThreads();
}

}  // namespace http
