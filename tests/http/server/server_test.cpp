// The server over real loopback sockets, in process: framing, keep-alive, pipelining, limits,
// timeouts, handler failures and shutdown.
#include "pkg/http/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "pkg/http/mux.hpp"
#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Client;
using testsupport::Response;

// A server on an ephemeral loopback port, serving on a background thread.
class TestServer {
 public:
  // The address, handler, thread count and log in settings are replaced here, whatever a test put
  // there; the other settings stay as given. Port 0 lets the system choose a free port. Listen
  // runs before the thread starts, so port() is known and clients can connect as soon as the
  // constructor returns.
  explicit TestServer(http::Handler handler, http::ServerSettings settings = {}) {
    settings.address = "127.0.0.1:0";
    settings.handler = std::move(handler);
    settings.io_threads = 2;
    settings.log = [this](std::string_view line) {
      // The server may log from its own threads while a test reads the lines, hence the lock here
      // and in log().
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    };
    server_ = std::make_unique<http::Server>(std::move(settings));
    auto listened = server_->Listen();
    EXPECT_TRUE(listened) << listened.error().message;
    // served_ is set when Serve returns, so it means something only after Stop has joined this
    // thread.
    thread_ = std::thread([this] { served_ = server_->Serve().has_value(); });
  }
  // Joins before any member is destroyed: the serving thread uses them, and destroying a joinable
  // std::thread would end the process.
  ~TestServer() { Stop(); }

  int port() const { return server_->Port(); }
  void Stop() {
    // After the first join the thread is no longer joinable, so the destructor can call Stop again
    // after a test did.
    if (!thread_.joinable()) return;
    server_->Shutdown();
    thread_.join();
  }
  // Starts the shutdown without waiting for it (Stop still waits).
  void BeginShutdown() { server_->Shutdown(); }
  bool served() const { return served_; }
  std::vector<std::string> log() {
    // Returns a copy made under the lock, which the caller can inspect while the server goes on
    // logging.
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  std::atomic<bool> served_{false};
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The whole body, or its failure in angle brackets.
std::string BodyOf(http::Request& r) {
  // A failed read comes back as text such as "<message>", so a test comparing bodies shows the
  // reason in its failure output.
  auto body = r.body.ReadAll();
  return body ? *body : "<" + body.error().message + ">";
}

// Answers with the method, path, query, host and body it received.
void Echo(http::ResponseWriter& w, http::Request& r) {
  w.header().Set("Content-Type", "text/plain");
  std::string body = BodyOf(r);
  w.Write(r.method + " " + r.path + " ?" + r.raw_query + " host=" + r.host + " body=" + body);
}

// Sends one request on a connection of its own. head must be true when no body will follow the
// head; otherwise the client would wait for the bytes that Content-Length announces.
Response Exchange(int port, std::string_view request, bool head = false) {
  Client c;
  EXPECT_TRUE(c.Connect(port));
  c.Send(request);
  return c.ReadResponse(10s, head);
}

TEST(Server, AnswersWithLengthDateAndDefaultStatus) {
  TestServer server(Echo);
  auto r = Exchange(server.port(), "GET /a%20b?x=1 HTTP/1.1\r\nHost: example.com\r\n\r\n");
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reason, "OK");
  // The path reaches the handler still escaped, and the query is split off without its question
  // mark; the "?" here is Echo's own.
  EXPECT_EQ(r.body, "GET /a%20b ?x=1 host=example.com body=");
  EXPECT_EQ(r.Get("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.Count("Date"), 1);
  // A date in the HTTP form, such as "Sun, 20 Dec 2026 19:00:00 GMT", is 29 characters long.
  EXPECT_EQ(r.Get("Date").size(), 29u);
  EXPECT_EQ(r.Get("Content-Type"), "text/plain");
}

TEST(Server, KeepAliveServesManyRequestsOnOneConnection) {
  TestServer server(Echo);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  for (int i = 0; i < 3; ++i) {
    c.Send("GET /n" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\n\r\n");
    auto r = c.ReadResponse();
    ASSERT_TRUE(r.complete) << i;
    EXPECT_EQ(r.body, "GET /n" + std::to_string(i) + " ? host=h body=");
    // Staying open is the default in HTTP/1.1, so nothing is said about it.
    EXPECT_FALSE(r.Has("Connection"));
  }
  // HTTP/1.0 keeps the connection only when asked, and says so.
  c.Send("GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  auto kept = c.ReadResponse();
  EXPECT_EQ(kept.Get("Connection"), "keep-alive");
  c.Send("GET /last HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  auto last = c.ReadResponse();
  EXPECT_EQ(last.Get("Connection"), "close");
  EXPECT_TRUE(c.PeerClosed());
}

TEST(Server, PlainHttp10ClosesAfterTheAnswer) {
  TestServer server(Echo);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  c.Send("GET /old HTTP/1.0\r\n\r\n");
  auto r = c.ReadResponse();
  EXPECT_EQ(r.status, 200);
  // HTTP/1.0 does not require Host, so the request is accepted and the host is empty.
  EXPECT_EQ(r.body, "GET /old ? host= body=");
  EXPECT_EQ(r.Get("Connection"), "close");
  EXPECT_TRUE(c.PeerClosed());
}

TEST(Server, PipelinedRequestsAreAnsweredInOrder) {
  // The first request's handler is the slowest, yet its answer must come first.
  http::Handler handler = [](http::ResponseWriter& w, http::Request& r) {
    // The delay gives the later requests, already sent, time to overtake if the server let them.
    if (r.path == "/slow") std::this_thread::sleep_for(200ms);
    w.Write(r.path + ":" + BodyOf(r));
  };
  TestServer server(handler);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  // Four requests go out in one send: without a body, with a length, chunked, and one after a
  // stray empty line that the server must skip. If the end of one body were misjudged, the next
  // request would start at the wrong byte.
  c.Send(
      "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n"
      "POST /post HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
      "POST /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nxy\r\n0\r\n\r\n"
      "\r\nGET /fast HTTP/1.1\r\nHost: h\r\n\r\n");
  for (std::string expected : {"/slow:", "/post:abc", "/chunked:xy", "/fast:"}) {
    auto r = c.ReadResponse();
    ASSERT_TRUE(r.complete) << expected;
    EXPECT_EQ(r.body, expected);
  }
}

TEST(Server, ReadsBodiesWithLengthChunkedAndExpectContinue) {
  TestServer server(Echo);
  auto length = Exchange(server.port(),
                         "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\nhello world");
  EXPECT_EQ(length.body, "POST /p ? host=h body=hello world");
  // The chunk extension ";ext=1" and the trailer field are read past and do not show up in the
  // body: 5 bytes and 6 bytes make "hello world".
  auto chunked = Exchange(server.port(),
                          "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\n");
  EXPECT_EQ(chunked.body, "POST /p ? host=h body=hello world");

  // The client waits for the interim answer before it sends the body.
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  c.Send("PUT /u HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  // This read comes before the body is sent. A server that waited for the 4 bytes first would
  // leave both sides waiting until the 5 seconds are over.
  auto interim = c.ReadResponse(5s);
  ASSERT_TRUE(interim.complete);
  EXPECT_EQ(interim.status, 100);
  c.Send("data");
  auto final = c.ReadResponse();
  EXPECT_EQ(final.status, 200);
  EXPECT_EQ(final.body, "PUT /u ? host=h body=data");

  // A body that trickles in a byte at a time still arrives whole.
  Client slow;
  ASSERT_TRUE(slow.Connect(server.port()));
  slow.Trickle("POST /t HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n12345", 7, 5ms);
  EXPECT_EQ(slow.ReadResponse().body, "POST /t ? host=h body=12345");
}

// One refused request: the name labels a failure, the bytes are sent exactly as they stand, and
// status is the expected answer.
struct BadRequest {
  std::string name;
  std::string bytes;
  int status;
};

// Runs each request on a fresh connection and expects three things: the right status, a
// Connection: close field and a closed socket. Once the framing is in doubt the server can't know
// where a next request begins, so it must not go on reading.
TEST(Server, MalformedRequestsGetTheirStatusAndTheConnectionCloses) {
  // Counts requests whose body was read without a failure. It has to stay 0 through the whole
  // table.
  std::atomic<int> handled{0};
  http::ServerSettings settings;
  // Small limits keep the cases short: a field of 5000 bytes exceeds the head limit of 4096, and a
  // body of 1001 bytes, 3e9 in hexadecimal, exceeds the body limit by one.
  settings.max_header_bytes = 4096;
  settings.max_body_bytes = 1000;
  // Refusals that only reading the body finds are answered by the server when the handler
  // answers nothing.
  TestServer server(
      [&](http::ResponseWriter& w, http::Request& r) {
        // Returning without a write leaves the answer to the server, which knows whether the body
        // was malformed (400) or too large (413).
        if (!r.body.ReadAll()) return;
        ++handled, w.Write("x");
      },
      settings);
  const BadRequest cases[] = {
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"length and chunked",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\nx",
       400},
      {"obs-fold", "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", 400},
      {"unknown coding", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: br\r\n\r\n", 501},
      {"bad chunk", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", 400},
      // A bare LF in the framing would let the bytes after it pass for another request.
      {"bare LF in chunk framing",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\nabc\n0\n\nGET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n",
       400},
      {"bare LF after chunk data",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\n0\r\n\r\n",
       400},
      {"garbage", "\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 400},
      {"head too large",
       "GET / HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431},
      {"head too large without end", "GET / HTTP/1.1\r\nX: " + std::string(5000, 'a'), 431},
      {"declared body too large", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1001\r\n\r\n",
       413},
      {"chunked body too large",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" +
           std::string(1001, 'a') + "\r\n0\r\n\r\n",
       413},
      {"version 2", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
  };
  for (const auto& c : cases) {
    Client client;
    ASSERT_TRUE(client.Connect(server.port()));
    client.Send(c.bytes);
    auto r = client.ReadResponse();
    ASSERT_TRUE(r.complete) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.Get("Connection"), "close") << c.name;
    EXPECT_TRUE(client.PeerClosed()) << c.name;
  }
  // Checked before the accepted request below, which raises the count.
  EXPECT_EQ(handled.load(), 0);
  // A body of exactly the limit passes.
  auto ok = Exchange(server.port(), "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n" +
                                        std::string(1000, 'b'));
  EXPECT_EQ(ok.status, 200);
}

// A mux with one upload route that reads its body, so that routing refusals can be sent bodies.
struct UploadServer {
  // Runs after the members are set up, so the server is already listening while the route is
  // added. That works because no test can connect before this constructor returns. Freeze comes
  // after the last route.
  UploadServer() {
    EXPECT_TRUE(mux.Handle("POST /upload", [this](http::ResponseWriter& w, http::Request& r) {
      // Set before the body is read, so a test can tell whether routing reached the handler.
      reading = true;
      w.Write("got " + BodyOf(r));
    }));
    mux.Freeze();
  }
  http::Mux mux;
  std::atomic<bool> reading{false};
  // Declared last on purpose of lifetime: the server's thread uses mux and reading, so they must
  // exist before it starts, and members are destroyed in reverse order, which stops the server
  // first.
  TestServer server{[this](http::ResponseWriter& w, http::Request& r) { mux.ServeHTTP(w, r); }};
};

TEST(Server, ContinueGoesOutOnlyWhenTheHandlerReadsTheBody) {
  UploadServer s;
  Client c;
  ASSERT_TRUE(c.Connect(s.server.port()));
  c.Send("POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  auto interim = c.ReadResponse(5s);
  ASSERT_TRUE(interim.complete);
  EXPECT_EQ(interim.status, 100);
  EXPECT_TRUE(s.reading.load());  // the handler had started reading
  c.Send("data");
  EXPECT_EQ(c.ReadResponse().body, "got data");

  // Refused by routing: the answer comes at once, without 100 Continue, and the connection
  // ends, since the client holds a body back that nobody wants.
  for (std::string line : {"POST /nothing HTTP/1.1", "PUT /upload HTTP/1.1"}) {
    Client refused;
    ASSERT_TRUE(refused.Connect(s.server.port()));
    refused.Send(line + "\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
    auto r = refused.ReadResponse(5s);
    ASSERT_TRUE(r.complete) << line;
    // No route has the path /nothing, which gives 404. /upload exists but not for PUT, which gives
    // 405.
    EXPECT_EQ(r.status, line.starts_with("POST") ? 404 : 405) << line;
    EXPECT_EQ(r.Get("Connection"), "close") << line;
    EXPECT_TRUE(refused.PeerClosed()) << line;
  }
}

TEST(Server, RefusedRequestsAreAnsweredWithoutReadingTheirBodies) {
  UploadServer s;
  // A small unread body is read past: the connection carries the next request.
  Client c;
  ASSERT_TRUE(c.Connect(s.server.port()));
  // All three requests are sent at once. The two refused bodies, one by length and one chunked,
  // must be skipped to their exact end, or the third request would not be recognised.
  c.Send(
      "POST /nothing HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"
      "PUT /upload HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
      "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(c.ReadResponse().status, 404);
  EXPECT_EQ(c.ReadResponse().status, 405);
  auto last = c.ReadResponse();
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.body, "got ok");

  // A big body for a route that does not exist is answered while it is still on its way, and
  // the connection closes instead of reading it.
  for (std::string line : {"POST /nothing HTTP/1.1", "PUT /upload HTTP/1.1"}) {
    Client big;
    ASSERT_TRUE(big.Connect(s.server.port()));
    // Declares 30 MiB but sends only 1 MiB of it. A server that insisted on the whole body would
    // never answer, and the read below would run out of time.
    big.Send(line + "\r\nHost: h\r\nContent-Length: " + std::to_string(30 << 20) + "\r\n\r\n" +
             std::string(1 << 20, 'b'));
    auto r = big.ReadResponse(5s);
    ASSERT_TRUE(r.complete) << line;
    EXPECT_EQ(r.status, line.starts_with("POST") ? 404 : 405) << line;
    EXPECT_EQ(r.Get("Connection"), "close") << line;
    EXPECT_TRUE(big.PeerClosed()) << line;
  }
  EXPECT_EQ(s.reading.load(), true);  // only the one request for /upload was read
}

TEST(Server, ABodyReadInPartIsReadPastToTheNextRequest) {
  TestServer server([](http::ResponseWriter& w, http::Request& r) {
    // The handler takes at most two bytes and leaves the rest: for "/chunked" that is "llo", a
    // whole second chunk and the end marker. The server has to read past them before the next
    // request.
    char two[2];
    auto n = r.body.Read(two);
    w.Write(r.path + ":" + (n ? std::string(two, *n) : "failed"));
  });
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  c.Send(
      "POST /chunked HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
      "POST /length HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nabcde"
      "GET /last HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(c.ReadResponse().body, "/chunked:he");
  EXPECT_EQ(c.ReadResponse().body, "/length:ab");
  auto last = c.ReadResponse();
  // A request without a body reads as 0 bytes, which is not a failure.
  EXPECT_EQ(last.body, "/last:");
  // The connection is still kept after two bodies that were read in part.
  EXPECT_FALSE(last.Has("Connection"));
}

// The handler sets its own limit or reads in pieces depending on the path, and the table below
// pairs each path with a framing. The server's limit of 100 stands above whatever the handler asks
// for.
TEST(Server, BodyLimitsAndPiecewiseReads) {
  http::ServerSettings settings;
  settings.max_body_bytes = 100;
  TestServer server(
      [](http::ResponseWriter& w, http::Request& r) {
        // The limit is set before the first read, so it also covers a body whose declared length
        // already exceeds it.
        if (r.path == "/limit10") r.body.SetLimit(10);
        if (r.path == "/raise") r.body.SetLimit(1000);  // never past the server's own limit
        if (r.path == "/pieces") {
          std::string seen;
          char piece[3];
          for (;;) {
            // Three outcomes: no value is a failure, 0 is the end of the body, and anything else
            // is the number of bytes placed in piece.
            auto n = r.body.Read(piece);
            if (!n) return w.Write("failed: " + n.error().message);
            if (*n == 0) break;
            seen += "[" + std::string(piece, *n) + "]";
          }
          return w.Write(seen);
        }
        auto body = r.body.ReadAll();
        if (!body && r.body.TooLarge()) return;  // the server answers 413
        w.Write(body ? *body : body.error().message);
      },
      settings);
  // body is compared for a 200 alone, and closes says whether the answer must announce the end of
  // the connection.
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string body;
    bool closes;
  };
  // Builds a POST request. framing must bring its own line end, because the "\r\n" added after it
  // is the blank line that ends the head.
  auto post = [](std::string path, std::string framing, std::string body) {
    return "POST " + path + " HTTP/1.1\r\nHost: h\r\n" + framing + "\r\n" + body;
  };
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  // The sizes sit right at the limits. With a limit of 10, chunks of 5 and 5 pass while one of b,
  // that is 11, is refused. In "/pieces" the chunks "abcd" and "efg" are read as "abc", "def",
  // "g": a read runs across the chunk border to fill its 3 bytes.
  const Case cases[] = {
      {"within the limit", post("/limit10", "Content-Length: 10\r\n", "0123456789"), 200,
       "0123456789", false},
      {"declared past the limit", post("/limit10", "Content-Length: 11\r\n", "01234567890"), 413,
       "", true},
      {"chunked past the limit", post("/limit10", chunked, "b\r\n01234567890\r\n0\r\n\r\n"), 413,
       "", true},
      {"chunked at the limit", post("/limit10", chunked, "5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n"),
       200, "0123456789", false},
      {"raised limit capped by the server",
       post("/raise", "Content-Length: 101\r\n", std::string(101, 'x')), 413, "", true},
      {"in pieces", post("/pieces", chunked, "4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"), 200,
       "[abc][def][g]", false},
      {"in pieces, by length", post("/pieces", "Content-Length: 4\r\n", "abcd"), 200, "[abc][d]",
       false},
      {"no body", "GET /pieces HTTP/1.1\r\nHost: h\r\n\r\n", 200, "", false},
  };
  for (const auto& c : cases) {
    Client client;
    ASSERT_TRUE(client.Connect(server.port()));
    client.Send(c.request);
    auto r = client.ReadResponse();
    ASSERT_TRUE(r.complete) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // A refusal has a body too, but its wording is not part of this test.
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
    EXPECT_EQ(r.Get("Connection") == "close", c.closes) << c.name;
  }
}

// Bytes from the connection until text has arrived (or the time is up); everything read.
std::string ReadUntil(int fd, std::string_view text, std::chrono::milliseconds timeout = 5s) {
  std::string got;
  // The end time is fixed once, so data that keeps trickling in can't stretch the wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search covers everything received so far, so a text split over two receives is still
  // found.
  while (got.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    // Time running out and a failed poll both end the loop. The caller gets what came until then
    // and has to look for the text itself.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 means that the peer closed the connection, and a negative value is an error.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Counts the descriptors of the whole process, so client and server ends of a connection both
// count. The one opened to list the directory is included each time and cancels out when two
// results are compared.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Streams "hello", then " world" in two flushes.
void TwoPieces(http::ResponseWriter& w, http::Request&) {
  // The type is set before the first Flush, because that sends the head and later fields would
  // miss it.
  w.header().Set("Content-Type", "text/plain");
  w.Write("hello");
  w.Flush();
  w.Write(" world");
  w.Flush();
}

TEST(Server, StreamedAnswersAreChunkedExactly) {
  TestServer server(TwoPieces);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  c.Send("GET /s HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.ReadResponse();
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Get("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(r.Has("Content-Length"));
  EXPECT_FALSE(r.Has("Connection"));
  // Each flush becomes one chunk with its size in front, 5 for "hello" and 6 for " world" with its
  // space, and the chunk of size 0 ends the body.
  EXPECT_TRUE(r.raw.ends_with("\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")) << r.raw;
  // The connection carries the next request; HEAD gets the head alone and keeps it open too.
  c.Send("HEAD /s HTTP/1.1\r\nHost: h\r\n\r\n");
  auto head = c.ReadResponse(5s, true);
  ASSERT_TRUE(head.complete);
  EXPECT_EQ(head.status, 200);
  // Neither a length nor a coding is announced, since the handler streams and the body's size is
  // not known.
  EXPECT_FALSE(head.Has("Transfer-Encoding"));
  EXPECT_FALSE(head.Has("Content-Length"));
  c.Send("GET /s HTTP/1.1\r\nHost: h\r\n\r\n");
  // The answer parses only if HEAD left no chunk bytes behind on the connection.
  auto again = c.ReadResponse();
  EXPECT_EQ(again.body, "hello world");

  // HTTP/1.0 has no chunks: the end of the connection ends the body.
  Client old;
  ASSERT_TRUE(old.Connect(server.port()));
  old.Send("GET /s HTTP/1.0\r\n\r\n");
  std::string raw = old.ReadUntilClose();
  EXPECT_NE(raw.find("Connection: close\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("Transfer-Encoding"), std::string::npos) << raw;
  // The body follows the blank line as it is, without chunk sizes.
  EXPECT_TRUE(raw.ends_with("\r\n\r\nhello world")) << raw;
}

TEST(Server, AStreamingHandlerHoldsUpNoOtherConnection) {
  // These are declared before the server and so outlive it; the streaming handlers wait on them.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  http::ServerSettings settings;
  settings.handler_time_on_loop = std::chrono::seconds(30);  // only the flush lets the loop go
  TestServer server(
      [&](http::ResponseWriter& w, http::Request& r) {
        if (r.path != "/stream") return w.Write("other");
        w.Write("first");
        w.Flush();
        std::unique_lock lock(mutex);
        // The predicate handles early wake-ups and a release that came before the wait. The 10
        // seconds keep a failed test from hanging in shutdown.
        released.wait_for(lock, 10s, [&] { return release; });
        // Not flushed by the handler: it goes out as a chunk of its own when the handler returns.
        w.Write("second");
      },
      settings);
  // Two loops (TestServer), two streams: each would hold its loop if streaming did not let go.
  Client a, b;
  ASSERT_TRUE(a.Connect(server.port()));
  ASSERT_TRUE(b.Connect(server.port()));
  a.Send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
  b.Send("GET /stream HTTP/1.1\r\nHost: h\r\n\r\n");
  // Waiting for the first chunk of both streams makes sure that both handlers have flushed before
  // other connections are tried.
  EXPECT_NE(ReadUntil(a.fd(), "first").find("5\r\nfirst\r\n"), std::string::npos);
  EXPECT_NE(ReadUntil(b.fd(), "first").find("5\r\nfirst\r\n"), std::string::npos);
  // Both loops are free while the streams wait.
  for (int i = 0; i < 4; ++i) {
    auto r = testsupport::Get(server.port(), "/other");
    EXPECT_EQ(r.body, "other") << i;
  }
  {
    // Changed under the mutex, so a handler that has just found release false can't miss the
    // notification.
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_NE(ReadUntil(a.fd(), "0\r\n\r\n").find("6\r\nsecond\r\n0\r\n\r\n"), std::string::npos);
}

// A handler can notice a departed client in two ways, and each path uses one: "/flush" writes
// until Flush returns false, and "/gone" writes nothing more and asks ClientGone.
TEST(Server, AStreamingHandlerLearnsThatTheClientLeft) {
  std::atomic<bool> flush_failed{false};
  std::atomic<bool> saw_gone{false};
  std::atomic<int> handlers_done{0};
  TestServer server([&](http::ResponseWriter& w, http::Request& r) {
    const std::string piece(1024, 'x');
    if (r.path == "/flush") {
      for (int i = 0; i < 1'000'000; ++i) {  // about 1 GiB at the most: the client leaves first
        w.Write(piece);
        if (!w.Flush()) {
          flush_failed = true;
          break;
        }
      }
    } else {
      w.Write(piece);
      w.Flush();
      for (int i = 0; i < 1000 && !w.ClientGone(); ++i)
        std::this_thread::sleep_for(10ms);
      // Asked once more, because the loop above also ends when its 1000 rounds, about 10 seconds,
      // are used up.
      saw_gone = w.ClientGone();
    }
    // Raised last, so once the count is 2 both flags have their final values.
    ++handlers_done;
  });
  // Polls a condition for up to about 10 seconds and returns its final state, so a timeout shows
  // up as false.
  auto wait_for = [](auto&& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i)
      std::this_thread::sleep_for(10ms);
    return condition();
  };
  // Taken with the server listening and no client connected yet; this is the level the count must
  // come back to.
  const int before = OpenDescriptors();
  for (std::string path : {"/flush", "/gone"}) {
    Client c;
    ASSERT_TRUE(c.Connect(server.port()));
    c.Send("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
    // The client leaves only after data has arrived, so the handler is certainly in the middle of
    // its stream.
    EXPECT_NE(ReadUntil(c.fd(), "xxxx").find("xxxx"), std::string::npos) << path;
    c.Close();
  }
  EXPECT_TRUE(wait_for([&] { return handlers_done.load() == 2; }));
  EXPECT_TRUE(flush_failed.load());
  EXPECT_TRUE(saw_gone.load());
  // The connections are closed on the server's side too.
  EXPECT_TRUE(wait_for([&] { return OpenDescriptors() <= before; }))
      << OpenDescriptors() << " descriptors open, " << before << " before";
}

TEST(Server, OptionsAsteriskIsAnsweredByTheServerWithNoBody) {
  std::atomic<int> handled{0};
  TestServer server([&](http::ResponseWriter& w, http::Request&) { ++handled, w.Write("x"); });
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  // Both requests are sent together. The second is HTTP/1.0 without Host, and it must get the same
  // empty answer as the first.
  c.Send("OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\nOPTIONS * HTTP/1.0\r\n\r\n");
  for (int i = 0; i < 2; ++i) {
    auto r = c.ReadResponse();
    ASSERT_TRUE(r.complete) << i;
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_EQ(r.Get("Content-Length"), "0") << i;
    EXPECT_EQ(r.body, "") << i;
    EXPECT_FALSE(r.Has("Content-Type")) << i;
  }
  // The handler writes a body and counts, so a 0 here shows that the server answered by itself.
  EXPECT_EQ(handled.load(), 0);
  // The asterisk form is for OPTIONS only.
  for (std::string method : {"GET", "POST", "DELETE"}) {
    auto r = Exchange(server.port(), method + " * HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, 400) << method;
  }
  EXPECT_EQ(handled.load(), 0);
}

// Uses the settings as they come, unlike the malformed requests above, to show that a limit on the
// head exists without being configured.
TEST(Server, DefaultLimitsRefuseTwoMebibyteHeads) {
  TestServer server(Echo);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  std::string big = "GET / HTTP/1.1\r\nHost: h\r\n";
  // Adds fields of a little over 1000 bytes until the head passes 2 MiB, which takes about two
  // thousand of them. No single field is large; it is their sum that must be refused.
  for (int i = 0; big.size() < (2u << 20); ++i) {
    big += "X-Field-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
  }
  big += "\r\n";
  c.Send(big);  // the server may stop reading part way; the answer still comes
  auto r = c.ReadResponse();
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 431);
}

TEST(Server, TimeoutsCloseStalledConnections) {
  http::ServerSettings settings;
  // The two times are tested on separate connections: the header time on a head that never ends,
  // the idle time after a finished answer.
  settings.read_header_timeout = 200ms;
  settings.idle_timeout = 300ms;
  TestServer server(Echo, settings);
  // Half a head, then nothing: closed once the header time is up.
  Client partial;
  ASSERT_TRUE(partial.Connect(server.port()));
  partial.Send("GET / HTTP/1.1\r\nHo");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(partial.PeerClosed(5s));
  // The clock starts after the send, so the server's own 200 ms may already be running. The bound
  // of 150 ms leaves room for that and still rules out an immediate close.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  // An idle keep-alive connection is closed after the idle time.
  Client idle;
  ASSERT_TRUE(idle.Connect(server.port()));
  idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(idle.ReadResponse().status, 200);
  EXPECT_TRUE(idle.PeerClosed(5s));
}

// The header time is short and the idle time long, so the moment of closing tells which of them
// applied.
TEST(Server, SilentNewConnectionsGetTheHeaderTimeKeptOnesTheIdleTime) {
  http::ServerSettings settings;
  // Long enough that a test thread held up on a busy machine still sends its request in time.
  settings.read_header_timeout = 1s;
  settings.idle_timeout = 30s;
  TestServer server(Echo, settings);
  Client silent;
  ASSERT_TRUE(silent.Connect(server.port()));
  // Closed within 10 seconds although the idle time is 30, so a connection that has sent nothing
  // is under the header time.
  EXPECT_TRUE(silent.PeerClosed(10s));
  // After an answer, waiting for the next request is idle time, not header time.
  Client kept;
  ASSERT_TRUE(kept.Connect(server.port()));
  kept.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(kept.ReadResponse().status, 200);
  // 2.5 seconds is more than twice the header time of 1 second. If that time applied between
  // requests, the connection would be gone by now.
  EXPECT_FALSE(kept.PeerClosed(2500ms));
  kept.Send("GET /again HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(kept.ReadResponse().status, 200);
}

TEST(Server, WriteWithoutProgressClosesTheConnection) {
  http::ServerSettings settings;
  settings.write_timeout = 300ms;
  const std::string big(48u << 20, 'w');  // more than the socket buffers hold
  TestServer server([&](http::ResponseWriter& w, http::Request&) { w.Write(big); }, settings);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  // The client reads nothing for a while; the server gives up on the write.
  std::this_thread::sleep_for(1500ms);
  std::string got = c.ReadUntilClose(10s);
  // What had reached the socket buffers can still be read, but the 48 MiB must not have arrived in
  // full.
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), big.size());
  // Other clients are served as before.
  EXPECT_EQ(Exchange(server.port(), "GET / HTTP/1.1\r\nHost: h\r\nRange: x\r\n\r\n", true).status,
            200);
}

TEST(Server, BlockingHandlerDoesNotStallOtherConnections) {
  // Declared before the server, so it is still there while handlers poll it. It must be set before
  // the test ends, because shutting down waits for handlers.
  std::atomic<bool> release{false};
  http::Handler handler = [&](http::ResponseWriter& w, http::Request& r) {
    if (r.path == "/block") {
      while (!release.load())
        std::this_thread::sleep_for(5ms);
    }
    w.Write("done " + r.path);
  };
  http::ServerSettings settings;
  settings.io_threads = 1;
  TestServer server(handler, settings);
  // More blocked handlers than event-loop threads and processors.
  std::vector<std::unique_ptr<Client>> blocked;
  for (int i = 0; i < 4; ++i) {
    blocked.push_back(std::make_unique<Client>());
    ASSERT_TRUE(blocked.back()->Connect(server.port()));
    blocked.back()->Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
  }
  // Gives the four requests time to reach their handlers before the next one is sent.
  std::this_thread::sleep_for(50ms);
  auto r = Exchange(server.port(), "GET /free HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(r.body, "done /free");
  // Shows that "/free" was answered while the others were still held, not after they had been let
  // go.
  EXPECT_FALSE(release.load());
  release = true;
  // The held requests are not lost: each gets its answer on its own connection.
  for (auto& c : blocked)
    EXPECT_EQ(c->ReadResponse().body, "done /block");
}

// Nothing has been flushed when the exception is thrown, so the half-written answer can be dropped
// whole, fields included, and a plain 500 sent in its place.
TEST(Server, HandlerExceptionAnswers500AndServingGoesOn) {
  http::Handler handler = [](http::ResponseWriter& w, http::Request& r) {
    w.header().Set("X-Partial", "1");
    w.Write("half");
    if (r.path == "/throw") throw std::runtime_error("boom");
    w.Write(" fine");
  };
  TestServer server(handler);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  c.Send("GET /throw HTTP/1.1\r\nHost: h\r\n\r\n");
  auto r = c.ReadResponse();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error\n");
  EXPECT_FALSE(r.Has("X-Partial"));
  // The same connection carries the next request, so an exception in a handler does not close it.
  c.Send("GET /ok HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(c.ReadResponse().body, "half fine");
  auto log = server.log();
  // One exception gives exactly one line, which carries the text of the exception. The successful
  // request logs nothing.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("boom"), std::string::npos);
  EXPECT_EQ(log[0].find('\n'), std::string::npos);
}

// Handlers run on the loop's thread; one that blocks keeps that thread, and the loop's other
// connections go on with another one.
TEST(Server, BlockedHandlerHandsItsLoopToAnotherThread) {
  std::atomic<bool> release{false};
  std::atomic<bool> blocking{false};
  // Answers with the id of the thread it ran on, which lets the test compare where two requests
  // were handled.
  http::Handler handler = [&](http::ResponseWriter& w, http::Request& r) {
    if (r.path == "/block") {
      blocking = true;
      while (!release.load())
        std::this_thread::sleep_for(1ms);
    }
    std::ostringstream id;
    id << std::this_thread::get_id();
    w.Write(id.str());
  };
  http::ServerSettings settings;
  settings.io_threads = 1;
  TestServer server(handler, settings);
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  auto ask = [](Client& client) {
    client.Send("GET /id HTTP/1.1\r\nHost: h\r\n\r\n");
    return client.ReadResponse().body;
  };
  EXPECT_FALSE(ask(c).empty());

  Client blocked;
  ASSERT_TRUE(blocked.Connect(server.port()));
  blocked.Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
  // Waits until the handler is really inside its loop. Asking earlier could be answered before any
  // thread was blocked.
  while (!blocking.load())
    std::this_thread::sleep_for(1ms);
  std::string during = ask(c);
  release = true;
  std::string blocked_thread = blocked.ReadResponse().body;
  EXPECT_FALSE(during.empty());
  // The blocked thread was alive the whole time the other request was handled, so its id can't
  // have been reused, and different ids mean different threads.
  EXPECT_NE(during, blocked_thread);
  // Both connections are served on as before.
  EXPECT_FALSE(ask(c).empty());
  // The connection whose handler blocked takes another request too.
  EXPECT_FALSE(ask(blocked).empty());
}

TEST(Server, HeadAndLargeFilesFromDisk) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/big.bin";
  std::string content;
  // Counts upwards, "0,1,2,", until 9 MiB are reached. The content hardly repeats, so a block sent
  // twice, skipped or out of order would change the comparison.
  for (int i = 0; content.size() < (9u << 20); ++i)
    content += std::to_string(i) + ",";
  testsupport::WriteFile(path, content);
  http::Handler handler = [&](http::ResponseWriter& w, http::Request&) {
    // Opened anew for each request and shared with the response, which may still need the file
    // after the handler has returned.
    auto file = std::make_shared<http::OpenFile>(::open(path.c_str(), O_RDONLY));
    w.header().Set("Content-Type", "application/octet-stream");
    w.Write("[");
    // The file lies between two pieces from memory, which checks the order and makes the total the
    // file's size plus 2.
    w.WriteFile(file, 0, content.size());
    w.Write("]");
  };
  TestServer server(handler);
  auto r = Exchange(server.port(), "GET /f HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.body.size(), content.size() + 2);
  // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of content.
  EXPECT_TRUE(r.body == "[" + content + "]");
  auto head = Exchange(server.port(), "HEAD /f HTTP/1.1\r\nHost: h\r\n\r\n", true);
  EXPECT_EQ(head.Get("Content-Length"), std::to_string(content.size() + 2));
  // Nothing follows the head: the next response on the connection starts right after it.
  Client c;
  ASSERT_TRUE(c.Connect(server.port()));
  // Two HEAD requests in one send: if any of the file followed the first head, the second answer
  // would not begin with "HTTP/1.1".
  c.Send("HEAD /f HTTP/1.1\r\nHost: h\r\n\r\nHEAD /f HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(c.ReadResponse(10s, true).status, 200);
  auto second = c.ReadResponse(10s, true);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.raw.substr(0, 8), "HTTP/1.1");
}

TEST(Server, ShutdownLetsInFlightRequestsFinish) {
  std::atomic<bool> started{false};
  std::atomic<bool> stopping{false};
  http::Handler handler = [&](http::ResponseWriter& w, http::Request&) {
    // Tells the test that the request is in flight. Shutting down sooner could close the
    // connection before the handler runs.
    started = true;
    // The answer is written once the shutdown has begun, however slowly the test's threads run.
    for (int i = 0; i < 2000 && !stopping.load(); ++i)
      std::this_thread::sleep_for(5ms);
    // Keeps the request running a little longer while the shutdown goes on around it.
    std::this_thread::sleep_for(50ms);
    w.Write("finished");
  };
  TestServer server(handler);
  Client idle;
  ASSERT_TRUE(idle.Connect(server.port()));
  Client busy;
  ASSERT_TRUE(busy.Connect(server.port()));
  busy.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  while (!started.load())
    std::this_thread::sleep_for(5ms);
  // The shutdown begins before stopping is set, so the handler can't write its answer ahead of it.
  server.BeginShutdown();
  stopping = true;
  // Stop blocks until serving has ended, so it runs on a thread of its own while this one reads
  // the answer. It calls Shutdown a second time, which has to be harmless.
  std::thread stopper([&] { server.Stop(); });
  auto r = busy.ReadResponse();
  EXPECT_EQ(r.body, "finished");
  // The request did not ask for this; the server ends the kept connection because it is stopping.
  EXPECT_EQ(r.Get("Connection"), "close");
  // A connection without a request in flight is closed without waiting for anything from it.
  EXPECT_TRUE(idle.PeerClosed());
  // served() is read after this join, since Stop has then waited for Serve to return.
  stopper.join();
  EXPECT_TRUE(server.served());
  Client late;
  // The listening socket is gone as well, so new connections are refused.
  EXPECT_FALSE(late.Connect(server.port()));
}

// Uses http::Server directly, because the test has to look at the server between the end of Serve
// and its destruction.
TEST(Server, ShutdownGivesUpOnHandlersAfterItsTime) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  http::ServerSettings settings;
  settings.address = "127.0.0.1:0";
  // Much shorter than the handler's 1500 ms, so the time runs out while the handler is still
  // asleep.
  settings.shutdown_timeout = 200ms;
  settings.handler = [&](http::ResponseWriter& w, http::Request&) {
    started = true;
    std::this_thread::sleep_for(1500ms);
    w.Write("late");
    finished = true;
  };
  http::Server server(std::move(settings));
  ASSERT_TRUE(server.Listen());
  // Giving up on a handler still counts as a successful end of Serve.
  std::thread serving([&] { EXPECT_TRUE(server.Serve()); });
  Client c;
  ASSERT_TRUE(c.Connect(server.Port()));
  c.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  while (!started.load())
    std::this_thread::sleep_for(5ms);
  server.Shutdown();
  serving.join();
  // Serve has returned before the handler was done, which is what the time limit is for.
  EXPECT_FALSE(finished.load());
  // The handler is still running and refers to this test's variables and to the server. Returning
  // now would destroy them under it, so the test waits for Drained first.
  EXPECT_FALSE(server.Drained());
  // Once the handler is done the server is drained and can go away whole.
  while (!server.Drained())
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(finished.load());
}

TEST(Server, ListenFailuresAreValuesWithMessages) {
  struct Case {
    std::string address;
    std::string message;
  };
  // The first three have a colon and fail on the port, by range, by sign and by name; the last has
  // no colon at all. The message repeats the address as it was given.
  const Case cases[] = {
      {":70000", "listen tcp :70000: invalid port"},
      {":-1", "listen tcp :-1: invalid port"},
      {":http", "listen tcp :http: unknown port"},
      {"nocolon", "listen tcp nocolon: missing port in address"},
  };
  for (const auto& c : cases) {
    http::ServerSettings settings;
    settings.address = c.address;
    http::Server server(std::move(settings));
    auto listened = server.Listen();
    ASSERT_FALSE(listened) << c.address;
    EXPECT_EQ(listened.error().message, c.message);
  }
  // Holds a port for as long as the second server tries to take it.
  TestServer holder(Echo);
  http::ServerSettings settings;
  settings.address = "127.0.0.1:" + std::to_string(holder.port());
  http::Server second(std::move(settings));
  // Serve is called without Listen, so the failure to bind has to come back from Serve itself, as
  // a value.
  auto listened = second.Serve();
  ASSERT_FALSE(listened);
  EXPECT_EQ(listened.error().message, "listen tcp 127.0.0.1:" + std::to_string(holder.port()) +
                                          ": bind: address already in use");
}

TEST(Server, DualStackListenerAnswersOnBothFamilies) {
  http::ServerSettings settings;
  // No host before the colon means every local address, so one listener has to take IPv4 and IPv6
  // connections on the same port.
  settings.address = ":0";
  settings.handler = Echo;
  http::Server server(std::move(settings));
  ASSERT_TRUE(server.Listen());
  std::thread serving([&] { (void)server.Serve(); });
  for (std::string host : {"127.0.0.1", "::1"}) {
    Client c;
    if (!c.Connect(server.Port(), host)) continue;  // no IPv6 loopback on this machine
    c.Send("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    auto r = c.ReadResponse();
    EXPECT_EQ(r.status, 200) << host;
  }
  server.Shutdown();
  // The thread must be joined before it and the server go out of scope, since it is still inside
  // Serve until the shutdown is complete.
  serving.join();
}

}  // namespace
