// The server's thread bound, watched from outside: handlers that block take threads up to the
// bound, one line says when it is reached, and further requests wait until a handler returns.
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;

long Threads(pid_t pid) {
  return testsupport::ProcessStatus(pid, "Threads");
}

TEST(ThreadBound, BlockingHandlersPastTheBoundMakeRequestsWait) {
  constexpr int kBound = 4;
  testsupport::TempDir dir;
  testsupport::Program child(
      HTTP_TEST_SERVER, {"--max-threads", std::to_string(kBound), "--io-threads", "1"}, dir.path());
  int port = testsupport::ServingPort(child);
  ASSERT_GT(port, 0) << child.Stderr();
  // Each blocking handler keeps its thread, and the loop goes on with another, until none is
  // left to start.
  std::vector<std::unique_ptr<testsupport::Client>> blocked;
  for (int i = 0; i < kBound; ++i) {
    auto c = std::make_unique<testsupport::Client>();
    ASSERT_TRUE(c->Connect(port));
    c->Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
    blocked.push_back(std::move(c));
  }
  bool said = false;  // the server's lines go to standard error
  for (int i = 0; i < 400 && !said; ++i) {
    said = (child.Stdout() + child.Stderr()).find("threads are busy") != std::string::npos;
    if (!said) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(said) << child.Stdout() << child.Stderr();
  // The bound holds (beside it: the main thread, the watchdog and the line writer).
  EXPECT_LE(Threads(child.pid()), kBound + 3);
  // A request now waits: its loop has no thread.
  testsupport::Client waiting;
  ASSERT_TRUE(waiting.Connect(port));
  waiting.Send("GET /fast HTTP/1.1\r\nHost: h\r\n\r\n");
  pollfd ready{waiting.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 300), 0) << "answered while every thread was busy";
  ASSERT_TRUE(testsupport::WriteFile(dir.path() + "/release", ""));
  auto answer = waiting.ReadResponse(20s);
  ASSERT_TRUE(answer.complete);
  EXPECT_EQ(answer.status, 200);
  for (auto& c : blocked) {
    auto r = c->ReadResponse(20s);
    EXPECT_EQ(r.body, "released");
  }
}

}  // namespace
