// HTTP/2 connections of the server in process: handlers that block hand their event loop to
// another thread, as over HTTP/1, and several connections with many streams each are served
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pkg/http/server.hpp"
#include "tests/http/h2/client.hpp"
#include "tests/support/client.hpp"

namespace {

using namespace std::chrono_literals;

// Six connections send 20 POST requests each to a server with two I/O threads. Numbers 0, 5, 10
// and 15 go to the slow path, so 24 handlers sleep for 30 ms while quick requests share their
// connections. Each answer must echo its own request, so for number 5 the body is "POST /slow?5
// body5"; answers mixed up between streams would show.
TEST(ServerHttp2, BlockingHandlersAndManyConnections) {
  http::ServerSettings settings;
  settings.address = "127.0.0.1:0";
  settings.io_threads = 2;
  settings.handler = [](http::ResponseWriter& w, http::Request& r) {
    if (r.path == "/slow") std::this_thread::sleep_for(30ms);
    w.header().Set("Content-Type", "text/plain");
    auto body = r.body.ReadAll();
    w.Write(r.method + " " + r.target + " " + (body ? *body : "<unreadable>"));
  };
  http::Server server(std::move(settings));
  // Port 0 lets the system choose a free port, which is known to the clients once Listen has
  // succeeded.
  ASSERT_TRUE(server.Listen());
  std::thread serving([&] { (void)server.Serve(); });

  std::vector<std::thread> clients;
  // One slot per client thread and no resizing, so the threads need no lock.
  std::vector<int> wrong(6, 0);
  for (int c = 0; c < 6; ++c) {
    clients.emplace_back([&, c] {
      testsupport::Client socket;
      if (!socket.Connect(server.Port())) {
        wrong[c] = -1;
        return;
      }
      h2_test::Client client;
      std::vector<std::pair<std::int32_t, std::string>> asked;
      for (int i = 0; i < 20; ++i) {
        std::string path = (i % 5 == 0 ? "/slow?" : "/fast?") + std::to_string(i);
        asked.emplace_back(client.Request("POST", path, {}, "body" + std::to_string(i)), path);
      }
      if (!client.Exchange(socket.fd(), 30s)) wrong[c] = -2;
      for (int i = 0; i < 20; ++i) {
        const auto& answer = client.answers[asked[i].first];
        if (answer.status != 200 ||
            answer.body != "POST " + asked[i].second + " body" + std::to_string(i)) {
          ++wrong[c];
        }
      }
    });
  }
  for (auto& t : clients)
    t.join();
  server.Shutdown();
  // Shutdown comes first, since the join waits for Serve to return.
  serving.join();
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(wrong[c], 0) << "connection " << c;
}

}  // namespace
