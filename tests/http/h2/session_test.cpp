/*
 * Runs server sessions against the in-memory client, without sockets or threads, and checks both
 * what the handler saw and what the client got back. An exchange carries frames until both sides
 * are quiet, so the checks after it see a settled state. Tests that need a request to stay open
 * set hold and answer it later through Respond.
 */
#include "pkg/http/h2_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/http/h2/client.hpp"

namespace {

using h2_test::Client;

// A server session whose handler answers every request at once with what it saw, unless
// hold is set: then requests wait in held until the test answers them.
struct Server {
  // The handler captures this, so a Server must stay where it was built. It records the request
  // before looking at hold, so a held request counts as seen too.
  explicit Server(http::h2::Settings settings = {})
      : session(settings, [this](std::int32_t stream, http::Request request) {
          seen[stream] = request;
          if (hold) {
            held.push_back(stream);
            return;
          }
          http::h2::Response response;
          response.fields = {{"content-type", "text/plain"}};
          std::string body = request.body.ReadAll().value_or("<unreadable>");
          // A body part is either text or a file with an offset and a length; a text part leaves
          // the last three empty.
          response.body.push_back({request.method + " " + request.target + " " + request.host +
                                       " [" + body + "]",
                                   nullptr, 0, 0});
          session.Respond(stream, std::move(response));
        }) {
    EXPECT_TRUE(session.Start());
  }
  http::h2::Session session;
  std::map<std::int32_t, http::Request> seen;
  bool hold = false;
  std::vector<std::int32_t> held;
};

TEST(Http2Session, RequestsAndAnswersCrossOneConnection) {
  Server server;
  Client client;
  auto get = client.Request("GET", "/items/7?sort=name", {{"accept", "text/html"}});
  auto post =
      client.Request("POST", "/notes", {{"content-type", "application/json"}}, R"({"text":"hi"})");
  client.Exchange(server.session);

  ASSERT_EQ(server.seen.count(get), 1u);
  const http::Request& r = server.seen[get];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/items/7?sort=name");
  EXPECT_EQ(r.path, "/items/7");
  EXPECT_EQ(r.raw_query, "sort=name");
  EXPECT_EQ(r.host, "example.test");
  EXPECT_EQ(r.version_major, 2);
  // Sent as accept and found as Accept: HTTP/2 carries names in lower case, and the lookup ignores
  // case.
  EXPECT_EQ(r.header.Get("Accept"), "text/html");

  EXPECT_EQ(client.answers[get].status, 200);
  EXPECT_EQ(client.answers[get].Get("content-type"), "text/plain");
  EXPECT_EQ(client.answers[get].body, "GET /items/7?sort=name example.test []");
  EXPECT_EQ(client.answers[post].body, R"(POST /notes example.test [{"text":"hi"}])");
  EXPECT_TRUE(client.answers[post].closed);
  EXPECT_EQ(server.session.PendingRequests(), 0u);
}

TEST(Http2Session, FileBodiesAreReadFromTheFile) {
  char path[] = "/tmp/vorn-h2-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string contents(300000, 'x');
  // Marks one byte in every thousand, so a read starting a few bytes off gives a different string.
  for (std::size_t i = 0; i < contents.size(); i += 1000)
    contents[i] = 'y';
  ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  ::unlink(path);
  auto file = std::make_shared<http::OpenFile>(fd);

  Server server;
  server.hold = true;
  Client client;
  auto stream = client.Request("GET", "/big");
  client.Exchange(server.session);
  ASSERT_EQ(server.held.size(), 1u);
  http::h2::Response response;
  response.body.push_back({"head:", nullptr, 0, 0});
  // Takes bytes 1000 to 250999 of the file. That is far more than the 16384 bytes of a
  // default-size frame, so the body has to cross in many frames and be joined again.
  response.body.push_back({{}, file, 1000, 250000});
  server.session.Respond(stream, std::move(response));
  client.Exchange(server.session);
  EXPECT_EQ(client.answers[stream].body, "head:" + contents.substr(1000, 250000));
}

TEST(Http2Session, OversizedRequestsAreRefusedWithTheirStatus) {
  http::h2::Settings settings;
  settings.max_header_list_bytes = 4096;
  settings.max_body_bytes = 1000;
  Server server(settings);
  Client client;
  // The 5000-byte field exceeds the 4096-byte header limit and the 5000-byte body exceeds the
  // limit of 1000. Both are refused before the handler sees them, while the third request on the
  // same connection is served as usual.
  auto big_head = client.Request("GET", "/", {{"x-big", std::string(5000, 'a')}});
  auto big_body = client.Request("POST", "/", {}, std::string(5000, 'b'));
  auto fine = client.Request("GET", "/fine");
  client.Exchange(server.session);
  EXPECT_EQ(client.answers[big_head].status, 431);
  EXPECT_EQ(client.answers[big_body].status, 413);
  EXPECT_EQ(client.answers[fine].status, 200);
  EXPECT_EQ(server.seen.count(big_head) + server.seen.count(big_body), 0u);
  EXPECT_FALSE(server.session.Finished());
}

TEST(Http2Session, NoMoreStreamsThanTheLimitAreInFlight) {
  http::h2::Settings settings;
  settings.max_concurrent_streams = 4;
  Server server(settings);
  server.hold = true;
  Client client;
  client.Exchange(server.session);  // the client learns the limit first
  std::vector<std::int32_t> streams;
  for (int i = 0; i < 4; ++i)
    streams.push_back(client.Request("GET", "/"));
  client.Exchange(server.session);
  EXPECT_EQ(server.held.size(), 4u);
  // A fifth waits on the client's side until one of the four is answered.
  auto fifth = client.Request("GET", "/");
  client.Exchange(server.session);
  EXPECT_EQ(server.held.size(), 4u);
  // Turned off before the exchange, so the fifth request is answered by the handler itself and
  // just the four held ones are answered by hand.
  server.hold = false;
  for (auto stream : server.held)
    server.session.Respond(stream, {});
  client.Exchange(server.session);
  EXPECT_EQ(client.answers[fifth].status, 200);
}

TEST(Http2Session, AnswersToResetStreamsAreDropped) {
  Server server;
  server.hold = true;
  Client client;
  auto stream = client.Request("GET", "/slow");
  client.Exchange(server.session);
  ASSERT_EQ(server.session.PendingRequests(), 1u);
  client.Reset(stream);
  client.Exchange(server.session);
  EXPECT_EQ(server.session.PendingRequests(), 0u);
  server.session.Respond(stream, {});  // the handler finished late: nothing happens
  client.Exchange(server.session);
  // Zero is the field's initial value: no status ever reached the client.
  EXPECT_EQ(client.answers[stream].status, 0);
}

// The rapid-reset attack: streams opened and cancelled at once, thousands of them.
TEST(Http2Session, RapidResetsEndTheConnection) {
  Server server;
  server.hold = true;
  Client client;
  // A reset queued in one pass leaves with the next pass's exchange. The loop stops at the first
  // GOAWAY; 3000 is the upper bound.
  for (int i = 0; i < 3000 && !client.got_goaway; ++i) {
    auto stream = client.Request("GET", "/");
    client.Exchange(server.session, 1);  // the request goes out before it is cancelled
    client.Reset(stream);
  }
  client.Exchange(server.session);
  EXPECT_TRUE(client.got_goaway);
  EXPECT_NE(client.goaway_error, 0u);
}

// HEADERS without END_HEADERS, then CONTINUATION frames that never end the block.
TEST(Http2Session, ContinuationFloodEndsTheConnection) {
  Server server;
  Client client;
  // In memory, raw bytes go out ahead of the client's own frames, so the preface and SETTINGS must
  // have crossed before the flood is queued.
  client.Exchange(server.session);
  auto frame = [](std::uint8_t type, std::uint8_t flags, std::string payload) {
    std::string out;
    std::size_t n = payload.size();
    // The length takes three bytes, highest first: a payload of 7 bytes gives 0, 0, 7. With type,
    // flags and a four-byte stream number the frame header is nine bytes.
    out += static_cast<char>(n >> 16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n);
    out += static_cast<char>(type);
    out += static_cast<char>(flags);
    out += std::string("\0\0\0\1", 4);  // stream 1
    return out + payload;
  };
  // ":method: GET" from the static table (index 2), then literal fields without indexing.
  std::string flood = frame(0x1, 0x0, "\x82");
  // The size is passed because the text starts with a zero byte: 0, name length 3, x-a, value
  // length 1, b. The literal is split before b, which would otherwise be read as a further hex
  // digit of the escape.
  std::string literal = std::string(
      "\x00\x03"
      "x-a\x01"
      "b",
      7);
  for (int i = 0; i < 100; ++i)
    flood += frame(0x9, 0x0, literal);
  client.raw_to_server = flood;
  client.Exchange(server.session);
  // Either sign of a refused connection will do: Receive returned false, or a GOAWAY came back.
  EXPECT_TRUE(client.server_failed || client.got_goaway);
  EXPECT_TRUE(server.seen.empty());
}

TEST(Http2Session, GoAwayLetsStreamsInProgressFinish) {
  Server server;
  server.hold = true;
  Client client;
  auto stream = client.Request("GET", "/");
  client.Exchange(server.session);
  server.session.GoAway();
  client.Exchange(server.session);
  EXPECT_TRUE(client.got_goaway);
  // The stream opened before the GOAWAY keeps the session alive; it finishes once that stream has
  // been answered.
  EXPECT_FALSE(server.session.Finished());
  server.session.Respond(stream, {});
  client.Exchange(server.session);
  EXPECT_EQ(client.answers[stream].status, 200);
  EXPECT_TRUE(server.session.Finished());
}

TEST(Http2Session, ABadPrefaceIsAProtocolError) {
  Server server;
  EXPECT_FALSE(server.session.Receive("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
}

}  // namespace
