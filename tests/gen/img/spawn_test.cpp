/*
 * Runs real child processes, mostly short sh scripts, and compares the success or error text that
 * comes back with the expected wording. The first tests run without a time limit and cover exit
 * reporting, argument passing, discarded output, empty input and start failures. The later ones
 * set a limit; there each script leaves the pid of its own child in a file, and /proc is polled
 * until that child is gone too, so they need Linux.
 */
#include "pkg/gen/img/spawn.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/gen/scratch.hpp"

namespace img {
namespace {

// Folds success and failure into one string, so a table row can expect "(success)" or an error
// message through the same comparison.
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
  // The script writes one argument per line next to itself, since $0 is its own path; hence the
  // later read of recorder.args from bin.
  scratch::WriteScript(bin, "recorder", "printf '%s\\n' \"$@\" > \"$0.args\"\n");
  scratch::PathFirst path(bin.Path());

  // A shell in between would expand $HOME and *, and strip the quotes. The empty last argument
  // must survive too; it accounts for the final blank line.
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

// Whether the process is gone: absent, or a zombie left for its new parent to reap.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the program name in parentheses, and that name may itself hold a ')',
  // hence the search from the end. For "123 (sh) Z 1" the last ')' is at index 7, and index 9
  // gives "Z".
  const auto close = text.rfind(')');
  return text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z");
}

bool goneWithin(pid_t pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!gone(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(RunProgramWithin, StopsTheProgramAndWhatItStartedAtTheLimit) {
  struct Case {
    const char* name;
    // Even the script that exits 0 at once must end as a timeout: its background sleep still holds
    // the output open, and the run is not over until that closes.
    std::string script;
  };
  // Each leaves a sleeping child of its own whose pid goes to the file "child".
  const Case cases[] = {
      {"sleeps", "sleep 30 & echo $! > child; sleep 30"},
      {"ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! > child; while :; do sleep 1; done"},
      {"closes its output first", "exec >/dev/null 2>&1; sleep 30 & echo $! > child; sleep 30"},
      {"ends but its child keeps the output", "sleep 30 & echo $! > child; exit 0"},
  };
  for (const Case& c : cases) {
    scratch::Dir dir;
    // The cd makes the relative name "child" land in dir, whatever directory the test runs in.
    scratch::WriteScript(dir, "slow", "cd \"$(dirname \"$0\")\"\n" + c.script + "\n");
    const auto started = std::chrono::steady_clock::now();
    const auto result = RunProgramWithin(dir / "slow", {}, std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().timedOut) << c.name;
    EXPECT_EQ(result.error().error.message, "stopped after 0.3 s, its time limit") << c.name;
    // Five seconds leaves slack over the 0.3 s limit but stays far below the 30 s sleeps, so
    // merely waiting for the script would fail here.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    const pid_t child = std::stoi(dir.Read("child"));
    EXPECT_TRUE(goneWithin(child, std::chrono::seconds(5))) << c.name << ": child " << child;
  }
}

TEST(RunProgramWithin, AProgramThatEndsInTimeIsUnaffected) {
  EXPECT_TRUE(RunProgramWithin("sh", {"-c", "exit 0"}, std::chrono::seconds(10)));
  const auto failed = RunProgramWithin("sh", {"-c", "exit 3"}, std::chrono::seconds(10));
  ASSERT_FALSE(failed);
  // A program that fails by itself leaves timedOut false and keeps the wording RunProgram gives,
  // one level deeper in the error.
  EXPECT_FALSE(failed.error().timedOut);
  EXPECT_EQ(failed.error().error.message, "exit status 3");
  const auto missing = RunProgramWithin("no-such-program-here", {}, std::chrono::seconds(10));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error.message,
            "exec: \"no-such-program-here\": executable file not found in $PATH");
}

}  // namespace
}  // namespace img
