// A streamed answer of a connection: what the handler flushes is sent at once, on the handler's
// thread, which has the socket to itself while the handler runs. The event loop goes on with
// another thread first, so a handler that streams for a long time holds up no other
// connection.
#include <poll.h>

#include <cerrno>

#include "pkg/http/server_connection.hpp"

namespace http::detail {

ResponseContext Connection::StreamContext() {
  return MakeContext();
}

bool Connection::Send(OutgoingResponse out) {
  if (stream_gone_ || closed_) return false;
  LeaveLoop();
  out_ = std::move(out);
  write_index_ = 0;
  write_offset_ = 0;
  bool sent = WriteOutBlocking();
  out_ = OutgoingResponse{};
  if (!sent) stream_gone_ = true;
  return sent;
}

bool Connection::Gone() {
  if (stream_gone_) return true;
  // A client that closed its side has left: nothing it asked for can reach it any more.
  pollfd ready{fd_, POLLRDHUP, 0};
  if (::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    stream_gone_ = true;
  }
  return stream_gone_;
}

bool Connection::WriteOutBlocking() {
  const auto timeout = static_cast<int>(settings().write_timeout.count());
  while (write_index_ < ItemCount()) {
    errno = 0;
    ssize_t n = ItemIsFile(write_index_) ? SendFileItem() : SendMemoryItems();
    if (n > 0) continue;
    if (n == 0) return false;  // a file shorter than announced
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{fd_, POLLOUT, 0};
    int polled = ::poll(&ready, 1, timeout);
    if (polled < 0 && errno == EINTR) continue;
    // No progress for the write timeout, or the peer is gone.
    if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP)) != 0) return false;
  }
  return true;
}

}  // namespace http::detail
