// The program and the signals an operator or a log rotation tool sends it: SIGHUP reopens the
// access log, SIGUSR1, SIGUSR2 and SIGPIPE change nothing, SIGTERM ends it gracefully.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// While the generator runs (here: a converter that takes its time), the operator's signals do
// not end the program either.
TEST(Signals, StartUpIsNotEndedByThem) {
  testsupport::TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  testsupport::WriteFile(dir.path() + "/app/pub/img/a.jpg", "not really a picture");
  testsupport::WriteFile(dir.path() + "/app/route/x/index.tpl",
                         "<main><img webp src=\"/app/pub/img/a.jpg\"></main>\n");
  const std::string started = dir.path() + "/converter-started";
  testsupport::WriteFile(dir.path() + "/bin/convert",
                         "#!/bin/sh\n: > '" + started + "'\nsleep 2\nexit 1\n");
  ASSERT_EQ(::chmod((dir.path() + "/bin/convert").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  testsupport::Program vorn(VORN_BINARY, {"0"}, dir.path(),
                            {"PATH=" + dir.path() + "/bin:" + (path ? path : "/usr/bin:/bin")});
  for (int i = 0; i < 400 && !testsupport::FileExists(started); ++i)
    std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(testsupport::FileExists(started)) << vorn.Stdout() << vorn.Stderr();
  for (int number : {SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE})
    vorn.Signal(number);
  EXPECT_GT(testsupport::ServingPort(vorn), 0) << vorn.Stdout() << vorn.Stderr();
  vorn.Signal(SIGTERM);
  EXPECT_EQ(vorn.Wait(), 0) << vorn.Stdout() << vorn.Stderr();
}

}  // namespace
