/*
 * Starts a built program as a child process and lets tests watch it through its output pipes and
 * Linux's /proc, next to small file and port helpers. The Program constructor spawns the child and
 * starts two reader threads, which append to out_ and err_ under mutex_, while the wait functions
 * poll those buffers until a deadline. Exited reaps the child and keeps its status for Wait,
 * Signal and the destructor. ServingPort waits for the start message, finds the listening port
 * through the child's socket inodes and then proves it with a connection.
 */
#include "tests/support/program.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

bool MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // Judged by the error code, because create_directories returns false when the directory already
  // exists.
  return !ec;
}

bool WriteFile(const std::string& path, std::string_view contents) {
  auto parent = fs::path(path).parent_path();
  // A bare file name has an empty parent path, for which there is nothing to create.
  if (!parent.empty() && !MakeDirs(parent.string())) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

// Streams to the end instead of asking for a size first, which also suits /proc files, whose
// reported size is 0. A file that can't be opened gives empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void MakeAppSkeleton(const std::string& root) {
  MakeDirs(root + "/app/pub/css");
  MakeDirs(root + "/app/pub/gen");
}

int FreePort() {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Makes the socket cover IPv4 as well as IPv6, so the port found is free for both.
  int off = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  // The port field stays 0, which makes bind pick an unused port; getsockname then reads back
  // which one it was.
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  socklen_t length = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin6_port);
  }
  ::close(fd);
  return port;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Takes a new socket for each try, since one whose connect failed can't be relied on for
    // another. A successful probe reaches the server as a connection that closes without a
    // request.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

namespace {

std::set<unsigned long> SocketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code link_error;
    std::string target = fs::read_symlink(entry.path(), link_error).string();
    // Links to sockets look like "socket:[12345]". The prefix is 8 characters long, and stoul
    // stops at the closing bracket, giving 12345. A link that vanished since the listing reads as
    // empty and is skipped.
    if (target.rfind("socket:[", 0) == 0) inodes.insert(std::stoul(target.substr(8)));
  }
  return inodes;
}

}  // namespace

long ProcessStatus(pid_t pid, std::string_view field) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::string key = std::string(field) + ":";
  std::size_t at = status.find(key);
  if (at == std::string::npos) return -1;
  // strtol skips the blanks after the colon and stops at a unit, so "VmRSS:   5120 kB" gives 5120.
  return std::strtol(status.c_str() + at + key.size(), nullptr, 10);
}

std::vector<int> ListeningPorts(pid_t pid) {
  // The net tables list sockets of the whole network namespace, not just this process, so rows are
  // matched against the inodes it holds open.
  auto inodes = SocketInodes(pid);
  // A set joins a port found in both tables into one entry and keeps the result in ascending
  // order.
  std::set<int> ports;
  for (const char* table : {"tcp", "tcp6"}) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state != "0A" || !inodes.contains(inode)) continue;  // 0A: LISTEN
      auto colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      // The address column is hexadecimal: "0100007F:1F90" gives port 8080.
      ports.insert(static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
  }
  return {ports.begin(), ports.end()};
}

Program::Program(const std::string& binary, const std::vector<std::string>& args,
                 const std::string& workdir, const std::vector<std::string>& env) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these descriptors out of spawned programs; a stray copy of a write end
  // would hold back end of file. The dup2 actions below give the child its own copies without that
  // flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return;
  }

  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, so that vector must be complete before they are taken and
  // must live until posix_spawn returns. The same holds for env_text and envp.
  std::vector<char*> argv;
  for (auto& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& add : env) {
      // An inherited variable is dropped when env sets the same name, so the child gets one value:
      // with "A=2" in env, an inherited "A=1" is left out.
      if (std::string_view(add).substr(0, add.find('=')) == name) replaced = true;
    }
    if (!replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The directory changes in the child only; the test process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child leader of a new process group whose id is its pid. The destructor
  // needs this to kill the child's whole group through -pid_.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Just the read ends remain open here. A write end left in this process would keep the readers
  // from ever seeing end of file.
  out_.fd = out_pipe[0];
  err_.fd = err_pipe[0];
  if (rc == 0) pid_ = pid;
  // Started even when the spawn failed: with the write ends closed, both readers meet end of file
  // at once and mark their streams closed.
  out_reader_ = std::thread([this] { Pump(out_); });
  err_reader_ = std::thread([this] { Pump(err_); });
}

Program::~Program() {
  // The whole group: the program and whatever it started that is still there.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  // Reaps the killed child so that no zombie is left behind.
  if (pid_ > 0 && !Exited()) Wait(10s);
  // The readers must be joined before their descriptors are closed, because Pump polls and reads
  // them without holding the lock.
  StopReaders(1s);
  if (out_.fd >= 0) ::close(out_.fd);
  if (err_.fd >= 0) ::close(err_.fd);
}

void Program::StopReaders(std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (out_.closed && err_.closed) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  // Pump checks this flag on each round, and its poll lasts at most 50 ms, so the joins below
  // return soon. The joinable tests allow repeated calls and a constructor that returned before
  // starting threads.
  stop_reading_ = true;
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void Program::Pump(Stream& stream) {
  char buffer[4096];
  // Polled with a short bound, so that a reader can be told to stop while a process that
  // inherited the pipe keeps it open.
  while (!stop_reading_) {
    pollfd ready{stream.fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, 50);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    ssize_t n = polled < 0 ? -1 : ::read(stream.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Locked only after the blocking calls, so Stdout, Stderr and WaitFor are not held up by a
    // silent child.
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      stream.closed = true;
      return;
    }
    stream.data.append(buffer, static_cast<size_t>(n));
  }
}

bool Program::WaitFor(const Stream& stream, std::string_view text,
                      std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // The text is looked for before closed is tested, so output that arrived just before the
      // stream ended still counts. The search covers everything received so far, not only new
      // output.
      if (stream.data.find(text) != std::string::npos) return true;
      if (stream.closed) return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool Program::WaitForStdout(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor(out_, text, timeout);
}

bool Program::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor(err_, text, timeout);
}

void Program::Signal(int signal) {
  // Once the child is reaped, its pid may belong to another process, so nothing is sent any more.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

bool Program::Exited() {
  if (pid_ <= 0) return true;
  // waitpid reports an exit only once, so the result is remembered.
  if (reaped_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    // Follows the shell's convention: exit code 3 stays 3, while an end by SIGTERM (15) becomes
    // 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return reaped_;
}

int Program::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Exited()) {
    // A timeout leaves the child running and the readers active, so Wait can be called again.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
  // The streams close once every process holding them has gone; what the program started and
  // left running may keep them open, and is not waited for.
  StopReaders(2s);
  return status_;
}

std::string Program::Stdout() const {
  std::lock_guard lock(mutex_);
  return out_.data;
}

std::string Program::Stderr() const {
  std::lock_guard lock(mutex_);
  return err_.data;
}

int ServingPort(Program& program, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!program.WaitForStdout("Server Running\n", timeout)) return -1;
  // "Server Running" comes just before the program listens.
  for (;;) {
    // Without this, a program that died after its message would be polled until the deadline.
    if (program.Exited()) return -1;
    std::vector<int> ports = ListeningPorts(program.pid());
    if (!ports.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Allows the connection at least 100 ms even if finding the port used up the time. With
      // several listening ports, the lowest is taken.
      return WaitForPort(ports.front(), std::max(left, 100ms)) ? ports.front() : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

std::unique_ptr<Program> StartServing(const std::string& binary, const std::string& workdir,
                                      int& port, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env) {
  // The first argument is always "0"; the real port is learned from ServingPort afterwards.
  std::vector<std::string> all{"0"};
  all.insert(all.end(), args.begin(), args.end());
  auto program = std::make_unique<Program>(binary, all, workdir, env);
  if (!program->Started()) return nullptr;
  port = ServingPort(*program);
  // Returning here destroys the Program, which kills the child. port is then -1, whereas it stays
  // untouched when the program did not start.
  if (port < 0) return nullptr;
  return program;
}

int CountOf(std::string_view haystack, std::string_view needle) {
  // find would match an empty needle at the same place each time, and the loop would never end.
  if (needle.empty()) return 0;
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool ServerRunningOnce(std::string_view stdout_text) {
  constexpr std::string_view kLine = "Server Running\n";
  if (CountOf(stdout_text, kLine) != 1 || !stdout_text.ends_with(kLine)) return false;
  // The message must be a line of its own: "x\nServer Running\n" passes and "xServer Running\n"
  // fails. The size test first keeps the index from going below zero.
  return stdout_text.size() == kLine.size() ||
         stdout_text[stdout_text.size() - kLine.size() - 1] == '\n';
}

std::string MessageAfterTimestamp(std::string_view line) {
  // "YYYY/MM/DD HH:MM:SS "
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return {};
  for (size_t i = 0; i < kShape.size(); ++i) {
    char c = line[i];
    // Each 'd' stands for one digit and other characters must match exactly. Ranges are not
    // checked, so month 99 passes. Empty text comes back both for a wrong shape and for a line
    // with nothing after its timestamp.
    bool ok = kShape[i] == 'd' ? (c >= '0' && c <= '9') : c == kShape[i];
    if (!ok) return {};
  }
  return std::string(line.substr(kShape.size()));
}

}  // namespace testsupport
