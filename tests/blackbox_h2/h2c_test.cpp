// The built program spoken to in HTTP/2 by prior knowledge (clear text) over loopback: the
// same static files, redirects, refusals and sessions as over HTTP/1, many streams on one
// connection, and HTTP/1 still served on the same port.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/http/h2/client.hpp"
#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using h2_test::Answer;
using testsupport::Program;
using testsupport::TempDir;

// One program serves all the tests. Each Ask call opens a new connection to it, so no test depends
// on the HTTP/2 state another one left behind.
class H2c : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    testsupport::MakeAppSkeleton(dir_->path());
    testsupport::WriteFile(dir_->path() + "/app/pub/a.txt", "hello over h2\n");
    testsupport::WriteFile(dir_->path() + "/app/pub/docs/index.html", "<p>docs</p>\n");
    testsupport::WriteFile(dir_->path() + "/app/pub/big.bin", std::string(3 << 20, 'z'));
    vorn_ = testsupport::StartServing(VORN_BINARY, dir_->path(), port_);
    ASSERT_TRUE(vorn_);
  }
  static void TearDownTestSuite() {
    // The program goes first, because it still runs in the directory that the next line removes.
    vorn_.reset();
    dir_.reset();
  }

  // Opens a connection, makes the requests, and returns their answers in order.
  static std::vector<Answer> Ask(
      const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>&
          requests,
      const std::string& method = "GET") {
    testsupport::Client socket;
    EXPECT_TRUE(socket.Connect(port_));
    h2_test::Client client;
    std::vector<std::int32_t> streams;
    for (const auto& [path, fields] : requests)
      streams.push_back(client.Request(method, path, fields));
    // The requests above were only queued in the client. Exchange carries them all over the one
    // socket, with 20 seconds for the whole set.
    EXPECT_TRUE(client.Exchange(socket.fd(), 20s));
    std::vector<Answer> answers;
    // Streams may finish in any order. Looking the answers up by stream number puts them back in
    // the order of the requests.
    for (auto stream : streams)
      answers.push_back(client.answers[stream]);
    return answers;
  }
  // The short form for one request: a list of one goes in, and the single answer is copied out of
  // the returned vector.
  static Answer Ask(const std::string& path,
                    std::vector<std::pair<std::string, std::string>> fields = {},
                    const std::string& method = "GET") {
    return Ask({{path, std::move(fields)}}, method)[0];
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<Program> vorn_;
  static inline int port_ = 0;
};

TEST_F(H2c, StaticFilesWithTheirValidatorsRangesAndConditionals) {
  Answer plain = Ask("/app/pub/a.txt");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "hello over h2\n");
  EXPECT_EQ(plain.Get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(plain.Get("content-length"), "14");
  EXPECT_EQ(plain.Get("accept-ranges"), "bytes");
  // HTTP/2 forbids the Connection header, so one left over from the HTTP/1 path would make the
  // answer malformed.
  EXPECT_EQ(plain.Get("connection"), "");
  ASSERT_NE(plain.Get("etag"), "");

  // Counting from 0, bytes 6 and 7 of "hello over h2" are "o" and "v".
  Answer part = Ask("/app/pub/a.txt", {{"range", "bytes=6-7"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "ov");
  EXPECT_EQ(part.Get("content-range"), "bytes 6-7/14");

  Answer unchanged = Ask("/app/pub/a.txt", {{"if-none-match", plain.Get("etag")}});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");

  Answer head = Ask("/app/pub/a.txt", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Get("content-length"), "14");

  // 3 MiB is far above HTTP/2's default flow-control window of 65,535 bytes. With that window the
  // answer gets through only if the server pauses and resumes as the client grants more.
  Answer big = Ask("/app/pub/big.bin");
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body.size(), 3u << 20);
}

TEST_F(H2c, RedirectsAndRefusalsAreTheSameAsOverHttp1) {
  EXPECT_EQ(Ask("/app/pub/docs").status, 301);
  // The target is relative: resolved against /app/pub/docs it gives /app/pub/docs/.
  EXPECT_EQ(Ask("/app/pub/docs").Get("location"), "docs/");
  EXPECT_EQ(Ask("/app/pub/missing.txt").status, 404);
  Answer wrong_method = Ask("/app/pub/a.txt", {}, "POST");
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_NE(wrong_method.Get("allow").find("GET"), std::string::npos);
  EXPECT_EQ(Ask("/app/pub/.env").status, 404);
}

TEST_F(H2c, TheHomeRouteSetsOneSessionCookie) {
  Answer home = Ask("/");
  EXPECT_TRUE(home.status == 200 || home.status == 500) << home.status;  // bare directory
  int cookies = 0;
  // Counted over all fields, since looking one up by name would not show a second cookie.
  for (const auto& [name, value] : home.fields)
    if (name == "set-cookie" && value.rfind("VornToken=", 0) == 0) ++cookies;
  EXPECT_EQ(cookies, 1);
}

TEST_F(H2c, ManyStreamsOnOneConnection) {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> many(
      60, {"/app/pub/a.txt", {}});
  // All 60 requests are queued before a byte moves, so they share the connection instead of
  // following one another.
  std::vector<Answer> answers = Ask(many);
  ASSERT_EQ(answers.size(), 60u);
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "hello over h2\n");
  }
}

TEST_F(H2c, Http1IsStillServedOnThePort) {
  auto r = testsupport::Get(port_, "/app/pub/a.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello over h2\n");
  testsupport::Client client;
  ASSERT_TRUE(client.Connect(port_));
  // Starts like the preface, then is not it: an HTTP/1 request with a method of its own.
  client.Send("PRIX / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(client.ReadResponse(10s).status, 0);
}

TEST_F(H2c, ABrokenFrameAfterThePrefaceEndsTheConnection) {
  testsupport::Client socket;
  ASSERT_TRUE(socket.Connect(port_));
  h2_test::Client client;
  // The length is given because the text contains zero bytes, where a plain C string would end. A
  // GOAWAY frame belongs to stream 0 and carries at least 8 bytes, while this one names stream 1
  // and carries a single byte.
  client.raw_to_server = std::string("\x00\x00\x01\x07\x00\x00\x00\x00\x01x", 10);  // bad GOAWAY
  client.Request("GET", "/app/pub/a.txt");
  // The result is not checked, since the request need not be answered. What matters is the
  // server's GOAWAY and the close after it.
  client.Exchange(socket.fd(), 10s);
  EXPECT_TRUE(client.got_goaway);
  EXPECT_TRUE(socket.PeerClosed());
}

}  // namespace
