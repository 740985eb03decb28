// The static route and the server as a client sees them, against the built program serving a
// small app/ fixture from a temporary working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;

// Called only after Wait has returned, so the output checked is that of a finished process. On
// failure the whole captured text is printed, which shows whether the message was missing or
// repeated.
void ExpectServerRunningOnce(const std::string& out) {
  EXPECT_TRUE(testsupport::ServerRunningOnce(out)) << "standard output: " << out;
}
using testsupport::Client;
using testsupport::Program;
using testsupport::Response;
using testsupport::TempDir;

// The marker put into each fixture file that must stay private. Tests search answer bodies for it,
// so a leak is caught whatever the status, headers or redirect that came with it.
constexpr std::string_view kSecret = "SECRET-OUTSIDE-PUB";

// Decimal numbers, one per line, until the text reaches at least 8 MiB. The last line may run a
// few bytes past that, so tests compare with BigFile().size() and not with a constant. The content
// is the same on each call.
std::string BigFile() {
  std::string big;
  for (int i = 0; big.size() < (8u << 20); ++i)
    big += std::to_string(i) + "\n";
  return big;
}

// The fixture: app/pub with a few files, and files beside it that must never be served.
void MakeFixture(const std::string& root) {
  testsupport::MakeAppSkeleton(root);
  testsupport::WriteFile(root + "/app/pub/hello.txt", "hello world\n");
  testsupport::WriteFile(root + "/app/pub/css/site.css", "body { color: red; }\n");
  testsupport::WriteFile(root + "/app/pub/docs/index.html", "<!DOCTYPE html><p>docs</p>\n");
  testsupport::WriteFile(root + "/app/pub/big.bin", BigFile());
  testsupport::WriteFile(root + "/app/secret.txt", std::string(kSecret) + " app\n");
  testsupport::WriteFile(root + "/main.cpp", std::string(kSecret) + " main\n");
  testsupport::WriteFile(root + "/app/pub/.env", std::string(kSecret) + " env\n");
  testsupport::WriteFile(root + "/app/pub/.git/config", std::string(kSecret) + " git\n");
  testsupport::WriteFile(root + "/app/pub/.well-known/security.txt", "Contact: x\n");
  std::string css;
  // About 190 nearly identical rules of some 42 bytes each: text that shrinks to well under a
  // quarter, which the compression test relies on.
  for (int i = 0; css.size() < 8000; ++i)
    css += ".rule-" + std::to_string(i) + " { margin: 0 auto; color: #333; }\n";
  testsupport::WriteFile(root + "/app/pub/css/big.css", css);
}

// One program for the whole suite: starting it per test would only repeat start-up.
class Static : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    MakeFixture(dir_->path());
    // release() passes ownership to the static raw pointer, and TearDownTestSuite deletes it. A
    // failed start leaves null here, which is why the teardown tests the pointer before using it.
    program_ = testsupport::StartServing(VORN_BINARY, dir_->path(), port_).release();
    ASSERT_NE(program_, nullptr);
  }
  // The order matters: the output is read after the process has ended and before its object is
  // deleted, and the working directory goes last because the program runs in it.
  static void TearDownTestSuite() {
    if (program_) {
      program_->Signal(SIGTERM);
      EXPECT_EQ(program_->Wait(), 0);
      ExpectServerRunningOnce(program_->Stdout());
    }
    delete program_;
    program_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  // For requests that must go out byte for byte, each on a connection of its own. A failed connect
  // is only recorded: the ASSERT macros return without a value, so they cannot stand in a function
  // that returns a Response.
  static Response Send(std::string_view bytes, bool head = false) {
    Client c;
    EXPECT_TRUE(c.Connect(port_));
    c.Send(bytes);
    return c.ReadResponse(10s, head);
  }

  // GoogleTest builds a new fixture object for each test, so what the tests share has to be
  // static.
  static inline TempDir* dir_ = nullptr;
  static inline Program* program_ = nullptr;
  static inline int port_ = 0;
};

TEST_F(Static, ServesAFileWithTypeValidatorsAndNoCookie) {
  auto r = testsupport::Get(port_, "/app/pub/hello.txt");
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello world\n");
  EXPECT_EQ(r.Get("Content-Type"), "text/plain; charset=utf-8");
  // "hello world" is 11 bytes and the newline makes 12. The range tests below count on the same
  // size.
  EXPECT_EQ(r.Get("Content-Length"), "12");
  EXPECT_EQ(r.Get("Accept-Ranges"), "bytes");
  EXPECT_FALSE(r.Get("ETag").empty());
  EXPECT_FALSE(r.Has("Set-Cookie"));
  EXPECT_TRUE(r.Has("Date"));
  // Last-Modified is the file's modification time.
  struct stat st {};
  // The expected date comes from the file on disk, since the fixture is written anew on each run
  // and its time is not known beforehand.
  ASSERT_EQ(::stat((dir_->path() + "/app/pub/hello.txt").c_str(), &st), 0);
  std::tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  char expected[64];
  // HTTP dates are always in GMT with English day and month names, hence gmtime_r above. %a and %b
  // give English names in the "C" locale, which a program has until it calls setlocale.
  std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  EXPECT_EQ(r.Get("Last-Modified"), expected);

  auto css = testsupport::Get(port_, "/app/pub/css/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.Get("Content-Type"), "text/css; charset=utf-8");
  // A directory asked for with its trailing slash answers with its index.html.
  auto index = testsupport::Get(port_, "/app/pub/docs/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!DOCTYPE html><p>docs</p>\n");
}

TEST_F(Static, RangesConditionalsAndHead) {
  // The validators of this full answer are sent back in the conditional requests further down.
  auto full = testsupport::Get(port_, "/app/pub/hello.txt");
  std::string etag = full.Get("ETag");
  std::string modified = full.Get("Last-Modified");

  // Both ends of a range are inclusive: 0-4 is five bytes, "hello".
  auto range = testsupport::Get(port_, "/app/pub/hello.txt", {"Range: bytes=0-4"});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "hello");
  EXPECT_EQ(range.Get("Content-Range"), "bytes 0-4/12");
  // A suffix range counts from the end: the last 6 of 12 bytes are offsets 6 to 11, "world" and
  // its newline.
  auto suffix = testsupport::Get(port_, "/app/pub/hello.txt", {"Range: bytes=-6"});
  EXPECT_EQ(suffix.status, 206);
  EXPECT_EQ(suffix.body, "world\n");
  // Offset 50 lies past the 12 bytes, so nothing can be sent. The answer's Content-Range then has
  // a star for the range and still tells the size.
  auto unsatisfiable = testsupport::Get(port_, "/app/pub/hello.txt", {"Range: bytes=50-"});
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.Get("Content-Range"), "bytes */12");

  auto none_match = testsupport::Get(port_, "/app/pub/hello.txt", {"If-None-Match: " + etag});
  EXPECT_EQ(none_match.status, 304);
  EXPECT_EQ(none_match.body, "");
  EXPECT_EQ(none_match.Get("ETag"), etag);
  // The date sent equals the file's own, and equal counts as not modified.
  auto since = testsupport::Get(port_, "/app/pub/hello.txt", {"If-Modified-Since: " + modified});
  EXPECT_EQ(since.status, 304);
  auto changed = testsupport::Get(port_, "/app/pub/hello.txt", {"If-None-Match: \"other\""});
  EXPECT_EQ(changed.status, 200);

  auto head = testsupport::Request(port_, "HEAD", "/app/pub/hello.txt");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Get("Content-Length"), "12");
  EXPECT_EQ(head.Get("Content-Type"), full.Get("Content-Type"));
  EXPECT_EQ(head.Get("ETag"), etag);
  // Nothing after the head: the connection closes right after it.
  Client c;
  // Read raw up to the close, because a reader told to expect no body would not notice one. Had
  // the body been sent, the bytes would end in "world" and a newline instead of the blank line
  // that ends the head.
  ASSERT_TRUE(c.Connect(port_));
  c.Send("HEAD /app/pub/hello.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string raw = c.ReadUntilClose();
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
}

TEST_F(Static, HiddenFilesAreNotServedAndRedirectsStayOnTheSite) {
  // The hidden names are tried plainly, with the dot percent-encoded, and through a ".." step out
  // of .well-known, the one dotted directory that is served.
  for (const char* path : {"/app/pub/.env", "/app/pub/.git/config", "/app/pub/%2egit/config",
                           "/app/pub/.well-known/%2e%2e/.env"}) {
    auto r = testsupport::Get(port_, path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find(kSecret), std::string::npos) << path;
  }
  EXPECT_EQ(testsupport::Get(port_, "/app/pub/.well-known/security.txt").body, "Contact: x\n");

  // The C++ literal holds a single backslash. Dropping the "/./" step leaves a path that starts
  // with a slash and a backslash, which browsers read as "//", the start of another host's
  // address. Encoded as %5C it remains a path on this site.
  auto r = testsupport::Get(port_, "/./\\evil.com");
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.Get("Location"), "/%5Cevil.com");
}

// Through the server: the compressed form with its own length, once per coding and kept.
TEST_F(Static, TextFilesGoOutCompressedWhenAsked) {
  auto plain = testsupport::Get(port_, "/app/pub/css/big.css");
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.Get("Content-Encoding"), "");
  EXPECT_EQ(plain.Get("Cache-Control"), "no-cache");
  // Vary is needed on the uncompressed answer too, or a shared cache could hand one form to a
  // client that asked for the other.
  EXPECT_EQ(plain.Get("Vary"), "Accept-Encoding");
  for (const char* coding : {"br", "gzip"}) {
    auto first = testsupport::Get(port_, "/app/pub/css/big.css",
                                  {std::string("Accept-Encoding: ") + coding});
    auto again = testsupport::Get(port_, "/app/pub/css/big.css",
                                  {std::string("Accept-Encoding: ") + coding});
    ASSERT_EQ(first.status, 200) << coding;
    EXPECT_EQ(first.Get("Content-Encoding"), coding);
    EXPECT_EQ(first.Get("Content-Length"), std::to_string(first.body.size())) << coding;
    EXPECT_LT(first.body.size(), plain.body.size() / 4) << coding;
    EXPECT_EQ(first.body, again.body) << coding;
    // Each form has other bytes and so needs its own tag. With a shared tag, a client could join
    // or revalidate pieces of different forms.
    EXPECT_NE(first.Get("ETag"), plain.Get("ETag")) << coding;
    // The tag of the compressed form is checked together with the same Accept-Encoding, since that
    // header decides which form the tag is compared with.
    auto revalidated = testsupport::Get(
        port_, "/app/pub/css/big.css",
        {std::string("Accept-Encoding: ") + coding, "If-None-Match: " + first.Get("ETag")});
    EXPECT_EQ(revalidated.status, 304) << coding;
  }
}

TEST_F(Static, RouterAnswersOutsideTheFiles) {
  auto post = testsupport::Request(port_, "POST", "/app/pub/hello.txt", {}, "x=1");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.Get("Allow"), "GET, HEAD");

  auto bare = testsupport::Get(port_, "/app/pub");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.Get("Location"), "/app/pub/");

  // A path that no route claims gets the router's plain text answer and no session cookie.
  auto nothing = testsupport::Get(port_, "/nothing");
  EXPECT_EQ(nothing.status, 404);
  EXPECT_EQ(nothing.body, "404 page not found\n");
  EXPECT_FALSE(nothing.Has("Set-Cookie"));

  auto missing = testsupport::Get(port_, "/app/pub/missing.txt");
  EXPECT_EQ(missing.status, 404);
}

TEST_F(Static, TraversalNeverReachesFilesOutsidePub) {
  // Spellings of "..": plain, percent-encoded, with encoded slashes or backslashes, beside a NUL
  // byte, between doubled slashes, and encoded twice (%252e decodes to %2e, which must not be
  // decoded again).
  const std::vector<std::string> paths = {
      "/app/pub/../main.cpp",
      "/app/pub/../../main.cpp",
      "/app/pub/%2e%2e/main.cpp",
      "/app/pub/%2E%2E/%2e%2e/main.cpp",
      "/app/pub/..%2fmain.cpp",
      "/app/pub/..%2f..%2fmain.cpp",
      "/app/pub/%2e%2e%2f%2e%2e%2fmain.cpp",
      "/app/pub/..%5c..%5cmain.cpp",
      "/app/pub/..\\..\\main.cpp",
      "/app/pub/%2e%2e/secret.txt",
      "/app/pub/..%2fsecret.txt",
      "/app/pub/css/..%2f..%2fsecret.txt",
      "/app/pub/hello.txt%00.html",
      "/app/pub/%00../secret.txt",
      "/app/pub//..//secret.txt",
      "/app/pub/./../secret.txt",
      "/app/pub/%252e%252e/secret.txt",
  };
  for (const auto& path : paths) {
    Response r = testsupport::Get(port_, path);
    // The status is left open, because a redirect and a 404 are both fine. What counts is a
    // complete answer without the marker.
    ASSERT_TRUE(r.complete) << path;
    EXPECT_EQ(r.body.find(kSecret), std::string::npos) << path;
    // Follow redirects a few steps, as a browser would.
    for (int hop = 0; hop < 3 && (r.status == 301 || r.status == 308); ++hop) {
      std::string location = r.Get("Location");
      // Get asks this same server for a path, so a Location that is empty or does not start with a
      // slash cannot be followed and ends the walk.
      if (location.empty() || location[0] != '/') break;
      r = testsupport::Get(port_, location);
      EXPECT_EQ(r.body.find(kSecret), std::string::npos) << path << " → " << location;
    }
  }
  // Absolute-form targets route by their path too.
  auto absolute = Send("GET http://example.com/app/pub/../main.cpp HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(absolute.body.find(kSecret), std::string::npos);
  // The counterpart to the check above: absolute form does reach a public file, so the missing
  // marker does not come from refusing that form altogether.
  auto absolute_ok = Send("GET http://example.com/app/pub/hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(absolute_ok.body, "hello world\n");
}

TEST_F(Static, HugeHeaderBlockIs431) {
  std::string big = "GET /app/pub/hello.txt HTTP/1.1\r\nHost: x\r\n";
  // Some 2,060 header lines of a little over 1,000 bytes each take the head past 2 MiB.
  for (int i = 0; big.size() < (2u << 20); ++i) {
    big += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  }
  big += "\r\n";
  auto r = Send(big);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 431);
}

// The bytes go out exactly as written, and the name only labels a failure.
struct Malformed {
  std::string name;
  std::string bytes;
  int status;
};

TEST_F(Static, MalformedRequestsAre400AndClose) {
  // An unknown transfer coding expects 501, not 400. A request with both a length and chunked
  // coding can be cut in two ways, so it is refused rather than interpreted.
  const Malformed cases[] = {
      {"no Host", "GET /app/pub/hello.txt HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"length and chunked",
       "POST /nothing HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       400},
      {"chunked not last",
       "POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"unknown coding", "POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: foo\r\n\r\n",
       501},
      {"obs-fold", "GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nX-A: 1\r\n 2\r\n\r\n", 400},
      {"relative target", "GET app/pub/hello.txt HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"star for GET", "GET * HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"not HTTP", "HELLO\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    Client client;
    ASSERT_TRUE(client.Connect(port_));
    client.Send(c.bytes);
    auto r = client.ReadResponse();
    ASSERT_TRUE(r.complete) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // The server must close after a malformed request, as it can no longer tell where the next one
    // would begin. For the same reason each case has a new connection.
    EXPECT_TRUE(client.PeerClosed()) << c.name;
  }
}

TEST_F(Static, KeepAlivePipeliningAndChunkedBodies) {
  Client c;
  ASSERT_TRUE(c.Connect(port_));
  // Pipelined: answered in the order asked, whatever each costs.
  c.Send(
      "GET /app/pub/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /app/pub/hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /nothing HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4\r\nabcd\r\n0\r\n\r\n"
      "HEAD /app/pub/css/site.css HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /app/pub/css/site.css HTTP/1.1\r\nHost: x\r\n\r\n");
  // All five requests went out in one write, so each read below must match the next request in
  // order. The chunked POST body has to be consumed even though the path is a 404, or its bytes
  // would be taken for the next request.
  auto big = c.ReadResponse(30s);
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body.size(), BigFile().size());
  EXPECT_EQ(c.ReadResponse().body, "hello world\n");
  EXPECT_EQ(c.ReadResponse().status, 404);
  // The flag tells the reader that no body follows. Without it, a Content-Length in this head
  // would make the reader swallow the next answer.
  auto head = c.ReadResponse(10s, true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(c.ReadResponse().body, "body { color: red; }\n");
  // The same connection is still good afterwards.
  c.Send("GET /app/pub/hello.txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.ReadResponse().status, 200);
}

TEST_F(Static, SlowClientsDoNotDelayOthers) {
  // One client trickles its request, another requests a large file and does not read it.
  Client trickler;
  ASSERT_TRUE(trickler.Connect(port_));
  // Written by the trickling thread and read by the test thread, hence atomic.
  std::atomic<bool> trickling_done{false};
  std::thread trickle([&] {
    // The request line at once, the rest of the head and the body a byte every 50 ms.
    trickler.Send("POST /app/pub/hello.txt HTTP/1.1\r\n");
    // The rest is 31 bytes of head and 40 of body, 71 in all. At 50 ms a byte this takes about 3.5
    // seconds, and the five requests below must be done within that time.
    trickler.Trickle("Host: x\r\nContent-Length: 40\r\n\r\n" + std::string(40, 'z'), 1, 50ms);
    trickling_done = true;
  });
  Client stalled;
  ASSERT_TRUE(stalled.Connect(port_));
  stalled.Send("GET /app/pub/big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  // Gives the server time to start on the large answer before the other requests come in.
  std::this_thread::sleep_for(100ms);

  for (int i = 0; i < 5; ++i) {
    auto r = testsupport::Get(port_, "/app/pub/hello.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello world\n");
  }
  // The other answers came while the trickling request was still arriving.
  EXPECT_FALSE(trickling_done.load());
  // The thread must be finished before this one reads from the same client.
  trickle.join();
  EXPECT_EQ(trickler.ReadResponse().status, 405);
  EXPECT_EQ(stalled.ReadResponse(30s).body.size(), BigFile().size());
}

TEST(Shutdown, SigtermLetsADownloadFinishAndExitsZero) {
  TempDir dir;
  MakeFixture(dir.path());
  // These tests end the program with a signal, so they run one of their own and not the one the
  // Static suite shares.
  Program vorn(VORN_BINARY, {"0"}, dir.path());
  int port = testsupport::ServingPort(vorn);
  ASSERT_GT(port, 0) << vorn.Stderr();
  // This connection never sends a request. The shutdown must close it instead of waiting for it,
  // while the download beside it runs to its end.
  Client idle;
  ASSERT_TRUE(idle.Connect(port));
  Client download;
  ASSERT_TRUE(download.Connect(port));
  download.Send("GET /app/pub/big.bin HTTP/1.1\r\nHost: x\r\n\r\n");
  // The client has not read anything yet: the answer is still going out when the signal comes.
  std::this_thread::sleep_for(100ms);
  vorn.Signal(SIGTERM);
  auto r = download.ReadResponse(30s);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), BigFile().size());
  EXPECT_TRUE(idle.PeerClosed());
  EXPECT_EQ(vorn.Wait(), 0);
  ExpectServerRunningOnce(vorn.Stdout());
  EXPECT_EQ(vorn.Stderr(), "");
  // Tried only after Wait: by then the process is gone and nothing listens on the port.
  Client late;
  EXPECT_FALSE(late.Connect(port));
}

TEST(Shutdown, SigintWhileIdleExitsZero) {
  TempDir dir;
  MakeFixture(dir.path());
  Program vorn(VORN_BINARY, {"0"}, dir.path());
  int port = testsupport::ServingPort(vorn);
  ASSERT_GT(port, 0) << vorn.Stderr();
  vorn.Signal(SIGINT);
  EXPECT_EQ(vorn.Wait(), 0);
  EXPECT_EQ(testsupport::CountOf(vorn.Stdout(), "Server Running"), 1);
}

}  // namespace
