// Many clients at once against the server's event loops, with handlers that hold their loop long
// enough to hand it to a new thread: every answer belongs to its request, and shutdown with
// clients still busy ends cleanly. Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/http/open_beneath.hpp"
#include "pkg/http/server.hpp"
#include "tests/support/client.hpp"

namespace {

using namespace std::chrono_literals;

http::ServerSettings Settings() {
  http::ServerSettings settings;
  settings.address = "127.0.0.1:0";
  settings.io_threads = 3;
  // Paths ending in 7 hold their loop past the limit, which hands the loop to a new thread
  // while the others go on being served.
  settings.handler_time_on_loop = 500us;
  settings.handler = [](http::ResponseWriter& w, http::Request& r) {
    if (r.path.back() == '7') std::this_thread::sleep_for(2ms);
    w.header().Set("X-Path", r.path);
    auto body = r.body.ReadAll();
    w.Write(r.path + "|" + (body ? *body : "<" + body.error().message + ">"));
  };
  settings.log = [](std::string_view) {};
  return settings;
}

TEST(ServerConcurrency, ManyClientsGetTheirOwnAnswers) {
  http::Server server(Settings());
  ASSERT_TRUE(server.Listen());
  std::thread serving([&] { EXPECT_TRUE(server.Serve()); });
  const int port = server.Port();

  constexpr int kClients = 12;
  constexpr int kRounds = 20;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int id = 0; id < kClients; ++id) {
    clients.emplace_back([&, id] {
      testsupport::Client c;
      if (!c.Connect(port)) return;
      for (int round = 0; round < kRounds; ++round) {
        // Two pipelined requests per round, one with a body.
        std::string a = "/c" + std::to_string(id) + "/r" + std::to_string(round);
        std::string b = a + "x" + std::to_string(round % 10);
        std::string body = "body-" + std::to_string(id);
        c.Send("GET " + a + " HTTP/1.1\r\nHost: h\r\n\r\nPOST " + b +
               " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body);
        auto first = c.ReadResponse();
        auto second = c.ReadResponse();
        if (first.body == a + "|" && second.body == b + "|" + body && second.Get("X-Path") == b) {
          ++good;
        }
      }
    });
  }
  for (auto& t : clients)
    t.join();
  EXPECT_EQ(good.load(), kClients * kRounds);
  server.Shutdown();
  serving.join();
}

TEST(ServerConcurrency, ShutdownWhileClientsAreBusy) {
  http::Server server(Settings());
  ASSERT_TRUE(server.Listen());
  std::thread serving([&] { EXPECT_TRUE(server.Serve()); });
  const int port = server.Port();
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int id = 0; id < 6; ++id) {
    clients.emplace_back([&, id] {
      while (!stop.load()) {
        testsupport::Client c;
        if (!c.Connect(port)) return;
        c.Send("GET /s" + std::to_string(id) + "7 HTTP/1.1\r\nHost: h\r\n\r\n");
        auto r = c.ReadResponse(5s);
        // Until the server stops, answers are whole; afterwards connections just end.
        if (r.complete && r.status != 200) ADD_FAILURE() << r.status;
      }
    });
  }
  std::this_thread::sleep_for(100ms);
  server.Shutdown();
  serving.join();
  stop = true;
  for (auto& t : clients)
    t.join();
}

// Threads opening files below a held directory while its name is moved to new directories
// time and again: every open finds one of the directories' files whole, and the descriptors
// of replaced directories are closed only once no thread uses them (ThreadSanitizer and
// AddressSanitizer tell otherwise).
TEST(ServerConcurrency, HeldDirectoryWhileItsNameMoves) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/held_concurrency_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path base = tmpl;
  fs::path pub = base / "pub";
  auto make = [&](int generation) {
    fs::path fresh = base / ("gen" + std::to_string(generation));
    fs::create_directories(fresh);
    std::ofstream(fresh / "f") << "generation";
    fs::rename(fresh, pub);
  };
  make(0);
  http::HeldDirectory held(pub.string(), std::chrono::nanoseconds(0));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> opened{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        int fd = held.Open("f");
        if (fd < 0) continue;  // between the removal and the rename of the next one
        ++opened;
        char text[32];
        ssize_t n = read(fd, text, sizeof text);
        close(fd);
        if (std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0) != "generation") ++bad;
      }
    });
  }
  for (int generation = 1; generation <= 200; ++generation) {
    fs::remove_all(pub);
    make(generation);
  }
  stop = true;
  for (auto& t : readers)
    t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(opened.load(), 0);
  fs::remove_all(base);
}

}  // namespace
