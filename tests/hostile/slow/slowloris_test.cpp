// A slowloris run against the built program: 500 connections that each send one byte of a
// request head per second. The server's header timeout (10 s from a request's first byte, not
// configurable from outside the program) must close every one of them, while an ordinary
// client keeps getting its answers at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Client;
using testsupport::Program;

constexpr int kSlowConnections = 500;
// Longer than the header timeout lets a client send at one byte per second.
const std::string kSlowHead =
    "GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";

struct Latencies {
  std::vector<double> ms;
  double worst_at_s = 0;  // when the slowest answer came, from the client's start
  int failures = 0;
};

// An ordinary client during the run: alternately a new connection per request and requests
// on one kept-alive connection, one every 50 ms until stop.
Latencies OrdinaryClient(int port, const std::atomic<bool>& stop) {
  Latencies result;
  const auto begin = Clock::now();
  Client kept;
  bool connected = kept.Connect(port);
  for (int i = 0; !stop.load(); ++i) {
    auto start = Clock::now();
    bool ok = false;
    if (i % 2 == 0) {
      auto r = testsupport::Get(port, "/app/pub/hello.txt");
      ok = r.complete && r.status == 200 && r.body == "hello\n";
    } else {
      if (!connected) connected = kept.Connect(port);
      kept.Send("GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\n\r\n");
      auto r = kept.ReadResponse(5s);
      ok = r.complete && r.status == 200 && r.body == "hello\n";
      if (!ok) connected = false;
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result.ms.empty() || ms > *std::max_element(result.ms.begin(), result.ms.end())) {
      result.worst_at_s = std::chrono::duration<double>(start - begin).count();
    }
    result.ms.push_back(ms);
    if (!ok) ++result.failures;
    std::this_thread::sleep_for(50ms);
  }
  return result;
}

TEST(Slowloris, SlowHeadsAreClosedByTheHeaderTimeoutWhileOthersAreServed) {
  testsupport::TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  testsupport::WriteFile(dir.path() + "/app/pub/hello.txt", "hello\n");
  int port = 0;
  std::unique_ptr<Program> vorn = testsupport::StartServing(VORN_BINARY, dir.path(), port);
  ASSERT_TRUE(vorn);
  ASSERT_EQ(testsupport::Get(port, "/app/pub/hello.txt").status, 200);  // warm

  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < kSlowConnections; ++i) {
    auto c = std::make_unique<Client>();
    ASSERT_TRUE(c->Connect(port)) << "connection " << i;
    slow.push_back(std::move(c));
  }

  // One byte per second on every slow connection, for 13 s: the server must have closed them
  // all by then (10 s after their first byte). The ordinary client starts a second later, once
  // the server has taken in the burst of 500 new connections: what is measured is an ordinary
  // client beside slow connections, not the accepting of them.
  std::atomic<bool> stop{false};
  Latencies ordinary;
  std::thread client;
  const auto start = Clock::now();
  std::vector<bool> refused(slow.size(), false);
  for (std::size_t sent = 0; sent < 13 && sent < kSlowHead.size(); ++sent) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (!refused[i] && !slow[i]->Send(kSlowHead.substr(sent, 1))) refused[i] = true;
    }
    if (sent == 1) client = std::thread([&] { ordinary = OrdinaryClient(port, stop); });
    std::this_thread::sleep_until(start + std::chrono::seconds(sent + 1));
  }
  int still_open = 0;
  for (std::size_t i = 0; i < slow.size(); ++i) {
    if (!slow[i]->PeerClosed(200ms)) ++still_open;
  }
  stop = true;
  client.join();

  EXPECT_EQ(still_open, 0) << "slow connections the header timeout did not close";
  // None of the slow heads was ever answered as a request.
  for (const auto& c : slow) {
    EXPECT_EQ(c->ReadUntilClose(10ms).find("hello"), std::string::npos);
  }

  ASSERT_FALSE(ordinary.ms.empty());
  EXPECT_EQ(ordinary.failures, 0);
  std::vector<double> sorted = ordinary.ms;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted[sorted.size() / 2];
  double worst = sorted.back();
  int within_100 = static_cast<int>(
      std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms <= 100.0; }));
  std::printf(
      "ordinary client during slowloris: %zu answers, median %.1f ms, worst %.1f ms (at "
      "%.1f s), %d within 100 ms\n",
      sorted.size(), median, worst, ordinary.worst_at_s, within_100);
  // The goal is every answer within 100 ms; the assertion leaves room for a loaded machine
  // running sanitizer builds, but a server that the slow connections stall misses it by
  // seconds.
  EXPECT_LT(worst, 1000.0);

  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(), 0);
  EXPECT_EQ(vorn->Stderr().find("Sanitizer"), std::string::npos) << vorn->Stderr();
}

}  // namespace
