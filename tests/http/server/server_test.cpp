// The server over real loopback sockets, in process: framing, keep-alive, pipelining, limits,
// timeouts, handler failures and shutdown.
#include "pkg/http/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Client;
using testsupport::Response;

// A server on an ephemeral loopback port, serving on a background thread.
class TestServer {
 public:
  explicit TestServer(http::Handler handler, http::ServerSettings settings = {}) {
    settings.address = "127.0.0.1:0";
    settings.handler = std::move(handler);
    settings.io_threads = 2;
    settings.log = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    };
    server_ = std::make_unique<http::Server>(std::move(settings));
    auto listened = server_->Listen();
    EXPECT_TRUE(listened) << listened.error().message;
    thread_ = std::thread([this] { served_ = server_->Serve().has_value(); });
  }
  ~TestServer() { Stop(); }

  int port() const { return server_->Port(); }
  void Stop() {
    if (!thread_.joinable()) return;
    server_->Shutdown();
    thread_.join();
  }
  bool served() const { return served_; }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  std::atomic<bool> served_{false};
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// Answers with the method, path, query, host and body it received.
void Echo(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Content-Type", "text/plain");
  w.Write(r.method + " " + r.path + " ?" + r.raw_query + " host=" + r.host + " body=" + r.body);
}

Response Exchange(int port, std::string_view request, bool head = false) {
  Client c;
  EXPECT_TRUE(c.Connect(port));
  c.Send(request);
  return c.ReadResponse(10s, head);
}

TEST(Server, AnswersWithLengthDateAndDefaultStatus) {
  TestServer server(Echo);
  auto r = Exchange(server.port(), "GET /a%20b?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, "OK");
  EXPECT_EQ(r.body, "GET /a%20b ?x=1 host=example.com body=");
  EXPECT_EQ(r.Get("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.Count("Date"), 1);
  EXPECT_EQ(r.Get("Date").size(), 29u);
  EXPECT_EQ(r.Get("Content-Type"), "text/plain");
}

}  // namespace
