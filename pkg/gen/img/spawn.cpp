#include "pkg/gen/img/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace img {

namespace {

// strerror and strsignal texts start with a capital; messages here read as one lower-case line.
std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string startFailure(const std::string& program, int error) {
  if (error == ENOENT) return "exec: \"" + program + "\": executable file not found in $PATH";
  return "exec: \"" + program + "\": " + lowerFirst(std::strerror(error));
}

std::string statusFailure(int status) {
  if (WIFSIGNALED(status)) return "signal: " + lowerFirst(strsignal(WTERMSIG(status)));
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
// this process ignores it (an ignored signal would otherwise stay ignored across exec).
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
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
  ~ChildSignals() { posix_spawnattr_destroy(&attr_); }
  const posix_spawnattr_t* Get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Reads the child's output until it closes its end, so a chatty child never blocks on a full
// pipe.
void discardOutput(int fd) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

errors::Result<int> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errors::Fail("wait: " + lowerFirst(std::strerror(errno)));
  }
  return status;
}

}  // namespace

errors::Result<> RunProgram(const std::string& program, const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return errors::Fail("exec: \"" + program + "\": pipe: " + lowerFirst(std::strerror(errno)));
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
  if (startError != 0) return errors::Fail(startFailure(program, startError));

  discardOutput(readEnd.Get());
  const auto status = waitFor(pid);
  if (!status) return std::unexpected(status.error());
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
  return errors::Fail(statusFailure(*status));
}

}  // namespace img
