// A static file that changes while it is being downloaded, against the built program: a file
// rewritten in place (truncated, then written, as cp does) must never reach the client as a
// mixture of the two files; a file replaced by rename keeps going out whole from the old one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Client;
using testsupport::TempDir;

constexpr std::size_t kFileBytes = 32u << 20;
constexpr std::size_t kReadBeforeChange = 5u << 20;

// What a download delivered: the Content-Length it announced and the body bytes that came
// before the connection ended (or the whole length arrived).
struct Download {
  std::size_t announced = 0;
  std::string body;
};

// Reads from the connection until want bytes of body are in, the peer closes or resets, or
// ten seconds pass.
void ReadBody(Client& c, Download& d, std::string& pending, std::size_t want) {
  char buffer[64 << 10];
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (d.announced == 0) {
      std::size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t at = pending.find("Content-Length: ");
        d.announced = at < end ? std::stoul(pending.substr(at + 16)) : 0;
        d.body = pending.substr(end + 4);
        pending.clear();
      }
    }
    if (d.announced != 0 && d.body.size() >= want) return;
    pollfd p{c.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) return;
    (d.announced == 0 ? pending : d.body).append(buffer, static_cast<std::size_t>(n));
  }
}

class FileRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeAppSkeleton(dir_.path());
    path_ = dir_.path() + "/app/pub/big.bin";
    ASSERT_TRUE(testsupport::WriteFile(path_, std::string(kFileBytes, 'a')));
    program_ = testsupport::StartServing(VORN_BINARY, dir_.path(), port_);
    ASSERT_TRUE(program_);
  }
  void TearDown() override {
    if (!program_) return;
    program_->Signal(SIGTERM);
    EXPECT_EQ(program_->Wait(), 0);
    EXPECT_EQ(program_->Stderr().find("Sanitizer"), std::string::npos) << program_->Stderr();
  }

  // Starts the download, reads its first 5 MiB, runs change, then reads what else comes.
  template <typename Change>
  Download DownloadWhile(Change change) {
    Client c;
    EXPECT_TRUE(c.Connect(port_));
    int small = 256 << 10;  // most of the file is still to be sent when the change comes
    ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c.Send("GET /app/pub/big.bin HTTP/1.1\r\nHost: a\r\n\r\n");
    Download d;
    std::string pending;
    ReadBody(c, d, pending, kReadBeforeChange);
    EXPECT_EQ(d.announced, kFileBytes);
    EXPECT_GE(d.body.size(), kReadBeforeChange);
    change();
    ReadBody(c, d, pending, kFileBytes);
    return d;
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<testsupport::Program> program_;
  int port_ = 0;
};

TEST_F(FileRewrite, RewrittenInPlaceTheAnswerIsCutShortNeverMixed) {
  Download d = DownloadWhile([&] {
    int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    std::string other(1 << 20, 'b');
    for (std::size_t written = 0; written < kFileBytes; written += other.size())
      ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
    ::close(fd);
  });
  EXPECT_LT(d.body.size(), kFileBytes) << "the whole length arrived";
  EXPECT_EQ(d.body.find_first_not_of('a'), std::string::npos) << "bytes of the new file arrived";
  // The new file is served whole to the next client.
  auto next = testsupport::Get(port_, "/app/pub/big.bin", {"Range: bytes=0-3"});
  EXPECT_EQ(next.body, "bbbb");
}

TEST_F(FileRewrite, ReplacedByRenameTheOldFileGoesOutWhole) {
  Download d = DownloadWhile([&] {
    ASSERT_TRUE(testsupport::WriteFile(path_ + ".new", std::string(kFileBytes, 'b')));
    ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  });
  EXPECT_EQ(d.body.size(), kFileBytes);
  EXPECT_EQ(d.body.find_first_not_of('a'), std::string::npos);
}

}  // namespace
