// Range headers built to make large answers, against the built program: many clients ask for
// many ranges of a file and never read. What the program holds for them stays small, whatever
// the ranges say.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Client;
using testsupport::Program;
using testsupport::TempDir;

constexpr int kClients = 100;
constexpr std::uint64_t kFileBytes = 8u << 20;

long ResidentKiB(const Program& program) {
  return testsupport::ProcessStatus(program.pid(), "VmRSS");
}

// The first bytes of the answer, up to the end of its head: the program has taken the request
// and fixed its answer. The rest is left unread.
std::string ReadHead(Client& c) {
  std::string head;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (head.find("\r\n\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{c.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head.substr(0, head.find("\r\n\r\n"));
}

std::string RangeSet(int count, std::uint64_t stride, std::uint64_t length) {
  std::string set = "bytes=";
  for (int i = 0; i < count; ++i) {
    if (i > 0) set += ',';
    std::uint64_t start = stride * static_cast<std::uint64_t>(i);
    set += std::to_string(start) + "-" + std::to_string(start + length - 1);
  }
  return set;
}

struct Attack {
  const char* name;
  std::string ranges;
  const char* status_line;
  long bound_kib;  // for all the clients together
};

// 50,000 one-byte ranges once made a multipart answer of 50,000 parts, held whole per
// connection: 100 such clients took the program from 45 MB to 1.8 GB. A hundred ranges of
// 16 KiB each were each read into memory, 1.6 MiB per client. Each client may cost a little
// (its connection, its request: the first head is 200 KB), never its ranges; the bounds
// leave room for the sanitizer builds' overhead.
TEST(RangeMemory, ClientsThatDoNotReadHoldLittle) {
  TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  ASSERT_TRUE(
      testsupport::WriteFile(dir.path() + "/app/pub/photo.jpg", std::string(kFileBytes, 'p')));
  int port = 0;
  auto program = testsupport::StartServing(VORN_BINARY, dir.path(), port);
  ASSERT_TRUE(program);

  const Attack attacks[] = {
      {"50,000 one-byte ranges", RangeSet(50000, 0, 1), "HTTP/1.1 200 ", 256 << 10},
      {"100 ranges of 16 KiB", RangeSet(100, 64 << 10, 16 << 10), "HTTP/1.1 206 ", 96 << 10},
  };
  for (const Attack& attack : attacks) {
    const long before = ResidentKiB(*program);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
      auto c = std::make_unique<Client>();
      ASSERT_TRUE(c->Connect(port));
      int small = 4096;  // the program's answer waits in its own memory, not in this socket
      ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      ASSERT_TRUE(c->Send("GET /app/pub/photo.jpg HTTP/1.1\r\nHost: a\r\nRange: " + attack.ranges +
                          "\r\n\r\n"));
      clients.push_back(std::move(c));
    }
    for (auto& c : clients)
      ASSERT_TRUE(ReadHead(*c).starts_with(attack.status_line)) << attack.name;
    const long grown_kib = ResidentKiB(*program) - before;
    EXPECT_LT(grown_kib, attack.bound_kib)
        << attack.name << ": KiB resident for " << kClients << " clients";
    clients.clear();
  }
  EXPECT_EQ(testsupport::Get(port, "/app/pub/photo.jpg", {"Range: bytes=0-3"}).body, "pppp");
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_EQ(program->Stderr().find("Sanitizer"), std::string::npos) << program->Stderr();
}

}  // namespace
