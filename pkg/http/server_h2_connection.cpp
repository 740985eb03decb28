/*
 * Carries one client's HTTP/2 traffic between the socket and an h2::Session. Feed passes received
 * bytes to the session, whose callback queues finished requests in ready_; RunReady then runs them
 * one at a time and Flush writes what the session has to send. If a handler outlasts its turn on
 * the loop, Dispatch leaves the rest of the exchange in a handover closure for the loop's next
 * thread. Async operations hold a shared_ptr to the connection, so it must already be owned by one
 * when Start is called.
 */
#include "pkg/http/server_h2_connection.hpp"

#include <boost/asio/write.hpp>

#include <algorithm>
#include <utility>

#include "pkg/http/date.hpp"

namespace http::detail {

namespace {

constexpr std::size_t kReadBytes = 64 << 10;

// Fields that describe an HTTP/1 connection; HTTP/2 forbids them.
bool IsConnectionSpecific(std::string_view name) {
  for (std::string_view field :
       {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}) {
    if (EqualFold(name, field)) return true;
  }
  return false;
}

// HTTP/2 requires field names in lower case. Only A to Z change, whatever the locale.
std::string Lower(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

h2::Response ToHttp2(FinishedResponse finished) {
  h2::Response response;
  response.status = finished.status;
  for (const auto& [name, value] : finished.header.Fields()) {
    if (IsConnectionSpecific(name)) continue;
    response.fields.emplace_back(Lower(name), value);
  }
  response.body = std::move(finished.body);
  return response;
}

h2::Settings SessionSettings(const ServerSettings& settings) {
  h2::Settings s;
  // Capped before the cast, which would otherwise wrap: a limit of 4294967297 would become 1.
  s.max_header_list_bytes = static_cast<std::uint32_t>(
      std::min<std::size_t>(settings.max_header_bytes, std::numeric_limits<std::uint32_t>::max()));
  s.max_body_bytes = settings.max_body_bytes;
  return s;
}

}  // namespace

bool MayBeHttp2Preface(std::string_view bytes) {
  // Only the common length is compared, so "PR" and an empty input may still become a preface,
  // while "POST" already differs at its second byte.
  std::size_t n = std::min(bytes.size(), h2::kClientPreface.size());
  return bytes.substr(0, n) == h2::kClientPreface.substr(0, n);
}

H2Connection::H2Connection(Server::Impl& server, Worker& worker, tcp::socket socket,
                           std::string already_read, std::string remote)
    : server_(server),
      worker_(worker),
      socket_(std::move(socket)),
      remote_(std::move(remote)),
      first_bytes_(std::move(already_read)),
      session_(SessionSettings(server.settings),
               [this](std::int32_t stream, Request request) {
                 // The request is only queued here; its handler starts later from RunReady,
                 // outside the session's callback.
                 request.remote_addr = remote_;
                 ready_.push_back({stream, std::move(request)});
               }),
      buffer_(new char[kReadBytes]) {}

void H2Connection::Start() {
  deadline_ = Clock::now() + settings().idle_timeout;
  if (!session_.Start()) return Close();
  // Feed takes a view, so this local keeps the bytes alive during the call.
  std::string first = std::move(first_bytes_);
  Feed(first);
}

void H2Connection::Feed(std::string_view bytes) {
  if (!failed_ && !session_.Receive(bytes)) failed_ = true;
  RunReady();
  Flush();
  if (!failed_ && !closed_) WaitRead();
}

void H2Connection::WaitRead() {
  socket_.async_receive(asio::buffer(buffer_.get(), kReadBytes),
                        [self = shared_from_this()](const error_code& ec, std::size_t n) {
                          if (self->closed_) return;
                          if (ec || n == 0) return self->Close();
                          self->deadline_ = Clock::now() + self->settings().idle_timeout;
                          self->Feed(std::string_view(self->buffer_.get(), n));
                        });
}

void H2Connection::RunReady() {
  // handling_ keeps requests strictly sequential: while an answer is pending on another thread
  // nothing new starts, and the handover calls RunReady again.
  while (!handling_ && !ready_.empty() && !closed_) {
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    // Shared because the handover may need the exchange after this frame is gone.
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(next.request);
    if (!Dispatch(next.stream, exchange)) return;
  }
}

bool H2Connection::Dispatch(std::int32_t stream, const std::shared_ptr<Exchange>& exchange) {
  handling_ = true;
  LoopRun* run = EventLoops::CurrentRun();
  // Without a loop on this thread there is no turn to keep, and the handler's answer is sent
  // directly.
  if (run != nullptr) server_.loops.EnterHandler(*run);
  RunHandler(settings(), *exchange, remote_);
  if (run == nullptr || EventLoops::LeaveHandler(*run)) {
    handling_ = false;
    Respond(stream, *exchange);
    return true;
  }
  // handling_ stays true until this closure runs, which also holds off CheckDeadline. The
  // connection may have been closed in the meantime, so closed_ is tested before the session is
  // used.
  run->handover = [self = shared_from_this(), stream, exchange] {
    self->handling_ = false;
    if (self->closed_) return;
    self->Respond(stream, *exchange);
    self->RunReady();
    self->Flush();
  };
  return false;
}

void H2Connection::Respond(std::int32_t stream, Exchange& exchange) {
  ResponseContext context;
  context.head_request = exchange.request.method == "HEAD";
  context.date = CurrentDate();
  context.log = settings().log;
  session_.Respond(stream, ToHttp2(exchange.response.FinishFields(context)));
}

// Keeps one write in flight, because writing_ must stay unchanged until it completes. Output
// gathered meanwhile is picked up by the Flush in the completion handler.
void H2Connection::Flush() {
  if (write_in_flight_ || closed_) return;
  writing_ = session_.TakeOutput();
  if (writing_.empty()) {
    // Closing waits until no output is left, so a last GOAWAY is written first.
    if (failed_ || session_.Finished()) Close();
    return;
  }
  write_in_flight_ = true;
  deadline_ = Clock::now() + settings().write_timeout;
  asio::async_write(socket_, asio::buffer(writing_),
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      self->write_in_flight_ = false;
                      if (self->closed_) return;
                      if (ec) return self->Close();
                      self->deadline_ = Clock::now() + self->settings().idle_timeout;
                      self->Flush();
                    });
}

void H2Connection::Close() {
  // Makes repeated calls harmless, so that ConnectionClosed is reported once per connection.
  if (closed_) return;
  closed_ = true;
  // The map may hold the last other reference; self keeps the object alive past the erase.
  auto self = shared_from_this();
  error_code ignored;
  socket_.close(ignored);
  worker_.connections.erase(this);
  server_.ConnectionClosed();
}

void H2Connection::CheckDeadline(Clock::time_point now) {
  if (!handling_ && now >= deadline_) Close();
}

void H2Connection::CloseIfIdle() {
  if (going_away_ || closed_) return;
  going_away_ = true;
  session_.GoAway();
  Flush();
}

}  // namespace http::detail
