// The program's start-up as a user sees it: the port argument check and the listen failures.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;

void ExpectServerRunningOnce(const std::string& out) {
  EXPECT_TRUE(testsupport::ServerRunningOnce(out)) << "standard output: " << out;
}
using testsupport::Program;
using testsupport::TempDir;

struct RefusedArgs {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};

// Each bad argument must end the program with status 1, a single line on standard error and
// nothing on standard output. The last case is 2^63, one more than a signed 64-bit integer can
// hold.
TEST(Entry, RefusesMissingOrNonNumericPort) {
  const RefusedArgs cases[] = {
      {"no arguments", {}, "ERROR: port number required: eg ./bin 3000"},
      {"letters", {"abc"}, "ERROR: port must be a number"},
      {"empty", {""}, "ERROR: port must be a number"},
      {"digits then a letter", {"3000a"}, "ERROR: port must be a number"},
      {"lone plus", {"+"}, "ERROR: port must be a number"},
      {"two signs", {"+-1"}, "ERROR: port must be a number"},
      {"beyond 64 bits", {"9223372036854775808"}, "ERROR: port must be a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testsupport::MakeAppSkeleton(dir.path());
    // Gives the generator a page to work on, so that the missing generated files below show that
    // it did not run.
    testsupport::WriteFile(dir.path() + "/app/index.tpl", "<p>hi</p>\n");
    Program vorn(VORN_BINARY, c.args, dir.path());
    ASSERT_TRUE(vorn.Started());
    EXPECT_EQ(vorn.Wait(), 1);
    std::string err = vorn.Stderr();
    ASSERT_FALSE(err.empty());
    // The comparison below cuts off the last character, so it must be known to be the newline; the
    // check before it keeps back() off an empty string.
    ASSERT_EQ(err.back(), '\n');
    EXPECT_EQ(testsupport::CountOf(err, "\n"), 1) << err;
    EXPECT_EQ(testsupport::MessageAfterTimestamp(err.substr(0, err.size() - 1)), c.message) << err;
    EXPECT_EQ(vorn.Stdout(), "");
    // Nothing ran after the check: no generated files.
    EXPECT_FALSE(testsupport::FileExists(dir.path() + "/app/index.gen.tpl"));
    EXPECT_FALSE(testsupport::FileExists(dir.path() + "/app/pub/css/app.gen.css"));
  }
}

struct ListenFailure {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};

// These arguments are whole numbers and pass the argument check, so the failure comes only from
// listening, after "Server Running" was printed.
TEST(Entry, PortThatCannotBeListenedOnFailsAfterServerRunning) {
  const ListenFailure cases[] = {
      {"above 65535", {"70000"}, "Server error: listen tcp :70000: invalid port"},
      {"negative", {"-1"}, "Server error: listen tcp :-1: invalid port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testsupport::MakeAppSkeleton(dir.path());
    Program vorn(VORN_BINARY, c.args, dir.path());
    EXPECT_EQ(vorn.Wait(), 1);
    ExpectServerRunningOnce(vorn.Stdout());
    std::string err = vorn.Stderr();
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(testsupport::MessageAfterTimestamp(err.substr(0, err.size() - 1)), c.message) << err;
  }
}

// Holds a port on every interface, as another server would.
class PortHolder {
 public:
  // With IPV6_V6ONLY off the socket takes the port for IPv4 as well. The address is zeroed, so
  // bind asks for port 0, the kernel picks a free one, and getsockname reads it back. If any of
  // the three calls fails, port_ stays -1, which the test checks for.
  PortHolder() {
    fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    int off = 0;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    socklen_t length = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port_ = ntohs(addr.sin6_port);
    }
  }
  // The port stays taken for as long as the object lives.
  ~PortHolder() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

TEST(Entry, PortInUseFailsAfterServerRunning) {
  // Declared before the program, so the port is held during its whole run.
  PortHolder holder;
  ASSERT_GT(holder.port(), 0);
  TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  std::string port = std::to_string(holder.port());
  Program vorn(VORN_BINARY, {port}, dir.path());
  EXPECT_EQ(vorn.Wait(), 1);
  ExpectServerRunningOnce(vorn.Stdout());
  std::string err = vorn.Stderr();
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(testsupport::MessageAfterTimestamp(err.substr(0, err.size() - 1)),
            "Server error: listen tcp :" + port + ": bind: address already in use")
      << err;
}

TEST(Entry, ServesOnTheGivenPortAndIgnoresFurtherArguments) {
  TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  testsupport::WriteFile(dir.path() + "/app/pub/a.txt", "hello\n");
  Program vorn(VORN_BINARY, {"0", "extra", "--flag"}, dir.path());
  int port = testsupport::ServingPort(vorn);
  ASSERT_GT(port, 0) << vorn.Stderr();
  auto r = testsupport::Get(port, "/app/pub/a.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello\n");
  // Reachable over IPv6 too: the listener is dual-stack.
  testsupport::Client v6;
  // A machine without IPv6 loopback fails to connect, and the check is then skipped rather than
  // failed.
  if (v6.Connect(port, "::1")) {
    v6.Send("GET /app/pub/a.txt HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(v6.ReadResponse().status, 200);
  }
  // A graceful stop exits with 0. Waiting for the exit first means that the output checked next is
  // complete.
  vorn.Signal(SIGTERM);
  EXPECT_EQ(vorn.Wait(), 0);
  ExpectServerRunningOnce(vorn.Stdout());
}

TEST(Entry, PortZeroTakesAnEphemeralPort) {
  TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  Program vorn(VORN_BINARY, {"0"}, dir.path());
  // This line is printed before the program listens, so it does not prove that a port is open yet;
  // hence the polling below, up to 200 times 20 ms, about 4 seconds.
  ASSERT_TRUE(vorn.WaitForStdout("Server Running\n"));
  std::vector<int> ports;
  for (int i = 0; i < 200 && ports.empty(); ++i) {
    ports = testsupport::ListeningPorts(vorn.pid());
    if (ports.empty()) std::this_thread::sleep_for(20ms);
  }
  // Exactly one listening port is expected, as no metrics listener is asked for here.
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_GT(ports[0], 0);
  auto r = testsupport::Get(ports[0], "/nothing");
  EXPECT_EQ(r.status, 404);
  // SIGINT must stop the program as cleanly as SIGTERM does in the test above.
  vorn.Signal(SIGINT);
  EXPECT_EQ(vorn.Wait(), 0);
}

}  // namespace
