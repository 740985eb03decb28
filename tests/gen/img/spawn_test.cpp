#include "pkg/gen/img/spawn.hpp"

#include <gtest/gtest.h>

#include "tests/gen/scratch.hpp"

namespace img {
namespace {

std::string failureOf(const errors::Result<>& result) {
  return result ? "(success)" : result.error().message;
}

TEST(RunProgram, ReportsHowTheProgramEnded) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    const char* want;
  };
  const Case cases[] = {
      {"exit status 0", "true", {}, "(success)"},
      {"exit status", "sh", {"-c", "exit 3"}, "exit status 3"},
      {"killed by a signal", "sh", {"-c", "kill -9 $$"}, "signal: killed"},
      {"not on PATH",
       "vorn-no-such-program",
       {},
       "exec: \"vorn-no-such-program\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(RunProgram(c.program, c.args)), c.want) << c.name;
  }
}

TEST(RunProgram, FindsTheProgramOnPathAndPassesEachArgumentUnchanged) {
  scratch::Dir bin;
  scratch::WriteScript(bin, "recorder", "printf '%s\\n' \"$@\" > \"$0.args\"\n");
  scratch::PathFirst path(bin.Path());

  const std::vector<std::string> args{"a b", "$HOME", "x;rm -rf y", "'q'", "*", ""};
  ASSERT_TRUE(RunProgram("recorder", args));
  EXPECT_EQ(bin.Read("recorder.args"), "a b\n$HOME\nx;rm -rf y\n'q'\n*\n\n");
}

TEST(RunProgram, DiscardsOutputWithoutBlockingOnAFullPipe) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Far more than a pipe holds, on both streams: a child left unread would block forever.
  const auto result = RunProgram(
      "sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; echo visible"});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result) << failureOf(result);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

TEST(RunProgram, ChildReadsEndOfFileOnStandardInput) {
  // read fails at once on /dev/null; an inherited terminal or pipe would make it wait or succeed.
  EXPECT_EQ(failureOf(RunProgram("sh", {"-c", "if read line; then exit 1; fi"})), "(success)");
}

TEST(RunProgram, NonExecutableFileOnPathIsAStartFailure) {
  scratch::Dir bin;
  bin.Write("plainfile", "not a program");
  scratch::PathFirst path(bin.Path());
  EXPECT_EQ(failureOf(RunProgram("plainfile", {})), "exec: \"plainfile\": permission denied");
}

}  // namespace
}  // namespace img
