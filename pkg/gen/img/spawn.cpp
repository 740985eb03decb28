#include "pkg/gen/img/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "pkg/errors/system.hpp"

extern char** environ;

namespace img {

namespace {

std::string startFailure(const std::string& program, int error) {
  if (error == ENOENT) return "exec: \"" + program + "\": executable file not found in $PATH";
  return "exec: \"" + program + "\": " + errors::SystemMessage(error);
}

std::string statusFailure(int status) {
  if (WIFSIGNALED(status)) return "signal: " + errors::SystemText(strsignal(WTERMSIG(status)));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The child's view of the world: stdin from /dev/null, stdout and stderr into the pipe, and no
// other descriptor of ours.
class ChildFiles {
 public:
  explicit ChildFiles(int outputFd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions_, outputFd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ChildFiles(const ChildFiles&) = delete;
  ChildFiles& operator=(const ChildFiles&) = delete;
  ~ChildFiles() { posix_spawn_file_actions_destroy(&actions_); }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A clean signal state for the child: nothing blocked, and SIGPIPE back to its default even when
// this process ignores it (an ignored signal would otherwise stay ignored across exec). The
// child leads a process group of its own, so that it can be stopped with everything it started.
class ChildSignals {
 public:
  ChildSignals() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
  ~ChildSignals() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* Get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

using Clock = std::chrono::steady_clock;

// A run without a time limit has this deadline. (A time point rather than an optional one:
// g++ 12 takes an optional time point for uninitialised at -O2 and fails the build.)
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Milliseconds left until deadline, for poll: -1 (no bound) when there is no deadline.
int millisecondsUntil(Clock::time_point deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool passed(Clock::time_point deadline) { return Clock::now() >= deadline; }

// Reads the child's output until every writer has closed it, so a chatty child never blocks on
// a full pipe. False when the deadline came first.
bool discardOutput(int fd, Clock::time_point deadline) {
  std::array<char, 65536> buffer;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int events = ::poll(&ready, 1, millisecondsUntil(deadline));
    if (events < 0 && errno == EINTR) continue;
    if (events == 0) return false;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) continue;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return true;
  }
}

// Whether the child has ended, without reaping it: while it is a zombie its process group
// number cannot be taken by a new process, so signalling the group stays safe.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid;
}

// Waits for the child to end, up to the deadline. False when the deadline came first.
bool awaitEnd(pid_t pid, Clock::time_point deadline) {
  if (deadline == kNoDeadline) return true;
  while (!hasEnded(pid)) {
    if (passed(deadline)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Asks the child's process group to end, gives it a moment to clean up, then kills what is left
// of it.
void stopGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto grace = Clock::now() + std::chrono::seconds(1);
  while (!hasEnded(pid) && Clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(-pid, SIGKILL);
}

errors::Result<int> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errors::Fail("wait: " + errors::SystemMessage(errno));
  }
  return status;
}

std::string secondsText(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

}  // namespace

std::expected<void, RunFailure> RunProgramWithin(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 std::optional<std::chrono::milliseconds> limit) {
  const Clock::time_point deadline = limit ? Clock::now() + *limit : kNoDeadline;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return std::unexpected(
        RunFailure{{"exec: \"" + program + "\": pipe: " + errors::SystemMessage(errno)}, false});
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int startError = [&] {
    ChildFiles files(writeEnd.Get());
    ChildSignals signals;
    return posix_spawnp(&pid, program.c_str(), files.Get(), signals.Get(), argv.data(), environ);
  }();
  writeEnd.Close();
  if (startError != 0)
    return std::unexpected(RunFailure{{startFailure(program, startError)}, false});

  const bool ended = discardOutput(readEnd.Get(), deadline) && awaitEnd(pid, deadline);
  if (!ended) stopGroup(pid);
  const auto status = waitFor(pid);
  if (!ended) {
    return std::unexpected(
        RunFailure{{"stopped after " + secondsText(*limit) + " s, its time limit"}, true});
  }
  if (!status) return std::unexpected(RunFailure{status.error(), false});
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  return std::unexpected(RunFailure{{statusFailure(*status)}, false});
}

errors::Result<> RunProgram(const std::string& program, const std::vector<std::string>& args) {
  auto ran = RunProgramWithin(program, args, std::nullopt);
  if (!ran) return std::unexpected(std::move(ran.error().error));
  return {};
}

}  // namespace img
