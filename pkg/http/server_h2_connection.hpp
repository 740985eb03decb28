#pragma once

// One client connection that speaks HTTP/2 (by prior knowledge, in clear text): frames in and
// out through an h2::Session, each request run on the event loop's thread under the same
// watchdog rule as HTTP/1, its answer sent on its stream. Requests of one connection are
// handled one after another, in the order their streams completed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "pkg/http/h2_session.hpp"
#include "pkg/http/server_asio.hpp"
#include "pkg/http/server_connection.hpp"
#include "pkg/http/server_impl.hpp"
#include "pkg/http/server_loops.hpp"

namespace http::detail {

class H2Connection : public ServedConnection, public std::enable_shared_from_this<H2Connection> {
 public:
  // already_read: the bytes read from the socket so far, the client preface first.
  H2Connection(Server::Impl& server, Worker& worker, tcp::socket socket, std::string already_read,
               std::string remote);

  void Start();
  void Close() override;
  void CheckDeadline(Clock::time_point now) override;
  void CloseIfIdle() override;

 private:
  struct Ready {
    std::int32_t stream;
    Request request;
  };

  const ServerSettings& settings() const { return server_.settings; }
  void Feed(std::string_view bytes);
  void WaitRead();
  void RunReady();
  // Runs the exchange's handler; false when the loop was handed to another thread meanwhile
  // (that thread then answers and goes on).
  bool Dispatch(std::int32_t stream, const std::shared_ptr<Exchange>& exchange);
  void Respond(std::int32_t stream, Exchange& exchange);
  void Flush();

  Server::Impl& server_;
  Worker& worker_;
  tcp::socket socket_;
  std::string remote_;
  std::string first_bytes_;
  h2::Session session_;
  std::deque<Ready> ready_;
  std::unique_ptr<char[]> buffer_;
  std::string writing_;
  bool write_in_flight_ = false;
  bool handling_ = false;  // a handler runs (or its answer is pending on another thread)
  bool failed_ = false;    // the peer broke the protocol: the GOAWAY goes out, then close
  bool going_away_ = false;
  bool closed_ = false;
  Clock::time_point deadline_;
};

// True when bytes, as far as they go, are the start of the HTTP/2 client preface.
bool MayBeHttp2Preface(std::string_view bytes);

}  // namespace http::detail
