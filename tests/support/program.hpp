#pragma once

// Starting the built program for black-box tests.
//
//   testsupport::TempDir dir;                       // fresh directory, removed afterwards
//   testsupport::WriteFile(dir.path() + "/app/pub/a.txt", "hello");  // parents created
//   int port = 0;
//   auto vorn = testsupport::StartServing(VORN_BINARY, dir.path(), port);
//   ASSERT_TRUE(vorn);                              // serving on 127.0.0.1:port
//   ... talk to it with testsupport::Client (client.hpp) ...
//   vorn->Signal(SIGTERM);
//   int status = vorn->Wait();                      // exit status, or 128 + signal
//
// Or by hand: Program vorn(VORN_BINARY, {"0"}, dir.path()), then
// int port = testsupport::ServingPort(vorn) (-1 when it does not serve).
//
// The program listens on port 0 and the port is read from the process itself, so no other
// process can take it in between. Every child runs in a process group of its own, which is
// killed as a whole when the Program goes; every wait here has a bound.
//
// Nothing here uses GoogleTest; failures show up as return values.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace testsupport {

using namespace std::chrono_literals;

// Writes a file whole, creating missing parent directories. False on failure.
bool WriteFile(const std::string& path, std::string_view contents);
// Reads a file whole; empty text when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Creates the directory and its parents.
bool MakeDirs(const std::string& path);

// Lays out the smallest application directory the program serves: app/pub/css and
// app/pub/gen (the generator writes there) below root.
void MakeAppSkeleton(const std::string& root);

// A TCP port that was free on all interfaces a moment ago (bound with port 0 on [::] and
// released). Another process may take it before the program does: for a program that must
// serve, start it on port 0 and use ServingPort; this is for ports that must be refused or
// that nothing listens on.
int FreePort();

// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout = 10s);

// The TCP ports the process listens on, read from /proc/<pid>/net/tcp{,6} and the process's
// socket descriptors: a way to learn an ephemeral port (program started with port 0).
std::vector<int> ListeningPorts(pid_t pid);

// A figure of /proc/<pid>/status: the number after "field:" (KiB for "VmRSS" and "VmHWM", a
// count for "Threads"), or -1 when the process or the field is not there.
long ProcessStatus(pid_t pid, std::string_view field);

// A running child process: the program with arguments, environment additions and working
// directory, its standard output and error captured (read by background threads). It leads a
// process group of its own; the destructor kills the whole group (SIGKILL), so nothing it
// started outlives the test.
class Program {
 public:
  // args excludes the program name (argv[0] is the binary path). env entries are "NAME=value"
  // added to (or replacing in) the test's own environment.
  Program(const std::string& binary, const std::vector<std::string>& args,
          const std::string& workdir, const std::vector<std::string>& env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // False when the process could not be started.
  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits until the captured standard output (or error) contains text. False on timeout or
  // when the stream closed without it.
  bool WaitForStdout(std::string_view text, std::chrono::milliseconds timeout = 30s);
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout = 30s);

  // Sends a signal to the process (not to the rest of its group).
  void Signal(int signal);
  // Waits for the process to end, then a moment for its output streams to close (processes it
  // started may hold copies of them; their output is not waited for beyond that). Returns the
  // exit status, 128 + the signal number when a signal ended it, or -1 on timeout (the process
  // is then still running).
  int Wait(std::chrono::milliseconds timeout = 30s);
  // True once the process has ended (does not block).
  bool Exited();

  // What the process wrote so far.
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  struct Stream {
    int fd = -1;
    std::string data;
    bool closed = false;
  };
  void Pump(Stream& stream);
  bool WaitFor(const Stream& stream, std::string_view text, std::chrono::milliseconds timeout);
  void StopReaders(std::chrono::milliseconds grace);

  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  Stream out_;
  Stream err_;
  mutable std::mutex mutex_;
  std::atomic<bool> stop_reading_{false};
  std::thread out_reader_;
  std::thread err_reader_;
};

// True when the program's standard output shows "Server Running" exactly once, as its last
// line (what the application prints during start-up comes before it).
bool ServerRunningOnce(std::string_view stdout_text);

// Waits until a program started with port 0 has printed "Server Running", listens and accepts
// connections on 127.0.0.1, and returns its port; -1 when that does not happen in time.
int ServingPort(Program& program, std::chrono::milliseconds timeout = 30s);

// Starts the program serving on port 0 and waits until it serves (ServingPort). args come
// after the port. Null when it could not be started or did not serve; port receives the port.
std::unique_ptr<Program> StartServing(const std::string& binary, const std::string& workdir,
                                      int& port, const std::vector<std::string>& args = {},
                                      const std::vector<std::string>& env = {});

// Counts occurrences of needle in haystack.
int CountOf(std::string_view haystack, std::string_view needle);

// Removes the standard logger's time stamp ("YYYY/MM/DD HH:MM:SS ") from a line: the message
// behind it, or empty text when the line does not start with a well-formed stamp.
std::string MessageAfterTimestamp(std::string_view line);

}  // namespace testsupport
