// The program and the signals an operator or a log rotation tool sends it: SIGHUP reopens the
// access log, SIGUSR1, SIGUSR2 and SIGPIPE change nothing, SIGTERM ends it gracefully.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Signals, EachSignalDoesWhatTheReadmeSays) {
  testsupport::TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  testsupport::WriteFile(dir.path() + "/app/pub/hello.txt", "hello\n");
  const std::string log = dir.path() + "/access.log";
  int port = 0;
  auto vorn =
      testsupport::StartServing(VORN_BINARY, dir.path(), port, {}, {"VORN_ACCESS_LOG=" + log});
  ASSERT_TRUE(vorn);
  auto hello = [&] { return testsupport::Get(port, "/app/pub/hello.txt"); };
  for (int number : {SIGUSR1, SIGUSR2, SIGPIPE, SIGHUP}) {
    vorn->Signal(number);
    auto r = hello();
    EXPECT_EQ(r.status, 200) << "after signal " << number;
    EXPECT_FALSE(vorn->Exited()) << "after signal " << number;
  }
  // Rotation: the log is moved away, SIGHUP makes the program open a new one at its path.
  ASSERT_EQ(std::rename(log.c_str(), (log + ".1").c_str()), 0);
  vorn->Signal(SIGHUP);
  bool reopened = false;
  for (int i = 0; i < 100 && !reopened; ++i) {  // the reload runs beside the serving
    hello();
    reopened = testsupport::ReadFile(log).find("/app/pub/hello.txt") != std::string::npos;
    if (!reopened) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(reopened) << "nothing written to " << log;
  EXPECT_NE(testsupport::ReadFile(log + ".1").find("/app/pub/hello.txt"), std::string::npos);
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(), 0) << vorn->Stdout() << vorn->Stderr();
}

}  // namespace
