// Bodies that arrive slowly and in part hold a bounded amount of memory across all
// connections: measured on a serving child process, with a generous bound.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;

long ResidentKiB(pid_t pid) {
  return testsupport::ProcessStatus(pid, "VmRSS");
}

TEST(BodyMemory, ManyPartialBodiesStayWithinTheSharedBound) {
  constexpr int kClients = 48;
  constexpr std::size_t kDeclared = 8 << 20;
  constexpr std::size_t kSent = 6 << 20;  // of each body; the rest never comes
  testsupport::TempDir dir;
  // A small quarantine, so that the sanitizer's own hold on freed memory does not count.
  testsupport::Program child(HTTP_TEST_SERVER, {"--body-memory-mib", "16"}, dir.path(),
                             {"ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=4"});
  int port = testsupport::ServingPort(child);
  ASSERT_GT(port, 0) << child.Stderr();
  auto warm = testsupport::Request(port, "POST", "/", {}, "warm");
  ASSERT_EQ(warm.body, "4");
  const long idle = ResidentKiB(child.pid());

  std::vector<std::unique_ptr<testsupport::Client>> clients;
  std::vector<std::thread> senders;
  const std::string part(kSent, 'b');
  for (int i = 0; i < kClients; ++i) {
    auto client = std::make_unique<testsupport::Client>();
    ASSERT_TRUE(client->Connect(port));
    timeval bound{20, 0};  // a send that the server never reads gives up
    ::setsockopt(client->fd(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    clients.push_back(std::move(client));
  }
  for (auto& client : clients) {
    senders.emplace_back([&, c = client.get()] {
      c->Send("POST /up HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(kDeclared) +
              "\r\n\r\n");
      c->Send(part);  // fails once the server refused the body and closed
    });
  }
  for (auto& sender : senders)
    sender.join();
  // Everything sent has been read or refused: the bodies being collected now hold what they
  // will hold. Without a shared bound they would hold kClients * kSent (288 MiB).
  const long grown_mib = (ResidentKiB(child.pid()) - idle) / 1024;
  EXPECT_LT(grown_mib, 120) << "resident size grew by " << grown_mib << " MiB";
  int refused = 0;
  for (auto& client : clients) {
    auto r = client->ReadResponse(2s);
    if (r.complete && r.status == 503) ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
