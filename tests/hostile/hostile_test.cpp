// Hostile clients against the built program: request smuggling, response splitting, garbage
// heads, pipelines and clients that vanish mid-download. The program serves a small app/
// fixture from a temporary working directory.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Client;
using testsupport::Program;
using testsupport::Response;
using testsupport::TempDir;

// A request that must never be answered when it is smuggled behind another one.
constexpr std::string_view kSmuggled = "GET /app/pub/marker.txt HTTP/1.1\r\nHost: a\r\n\r\n";
constexpr std::string_view kMarker = "SMUGGLED-REQUEST-WAS-SERVED";

struct Refused {
  const char* name;
  std::string bytes;  // the smuggled request is appended
  int status;
};

std::string FileText(int i) {
  return "file " + std::to_string(i) + "\n";
}

// Raises the soft limit on open files towards want, as far as the hard limit allows.
void RaiseOpenFilesLimit(rlim_t want) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= want) return;
  files.rlim_cur = std::min(want, files.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &files);
}

class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RaiseOpenFilesLimit(4096);  // before the program starts: it inherits the limit
    dir_ = std::make_unique<TempDir>();
    const std::string& root = dir_->path();
    testsupport::MakeAppSkeleton(root);
    testsupport::WriteFile(root + "/app/pub/marker.txt", kMarker);
    testsupport::WriteFile(root + "/app/pub/hello.txt", "hello\n");
    // The home route renders app/route/home/index.tpl of the working directory.
    testsupport::WriteFile(root + "/app/route/home/index.tpl", "<p>{{.Sess.User_name}}</p>\n");
    testsupport::WriteFile(root + "/app/pub/docs/index.html", "<p>docs</p>\n");
    for (int i = 0; i < 5; ++i)
      testsupport::WriteFile(root + "/app/pub/f" + std::to_string(i) + ".txt", FileText(i));
    testsupport::WriteFile(root + "/app/pub/big.bin", std::string(32u << 20, 'b'));
    program_ = testsupport::StartServing(VORN_BINARY, root, port_);
    ASSERT_TRUE(program_);
  }
  static void TearDownTestSuite() {
    if (program_) {
      program_->Signal(SIGTERM);
      EXPECT_EQ(program_->Wait(), 0) << program_->Stderr();
      // Sanitizer builds of the program report here (races, leaks, bad accesses).
      EXPECT_EQ(program_->Stderr().find("Sanitizer"), std::string::npos) << program_->Stderr();
    }
    program_.reset();
    dir_.reset();
  }

  // Sends the bytes on a new connection and reads every response until the server closes.
  struct Exchange {
    std::vector<Response> responses;
    std::string raw;
    bool closed = false;
  };
  static Exchange SendAll(std::string_view bytes) {
    Exchange e;
    Client c;
    EXPECT_TRUE(c.Connect(port_));
    c.Send(bytes);
    e.raw = c.ReadUntilClose(5s);
    e.closed = c.PeerClosed(100ms);
    std::string_view rest = e.raw;
    while (!rest.empty()) {
      std::size_t used = 0;
      Response r = testsupport::ParseResponse(rest, false, true, used);
      if (!r.complete || used == 0) break;
      e.responses.push_back(std::move(r));
      rest.remove_prefix(used);
    }
    return e;
  }

  // Each case, with the smuggled request behind it, on a connection of its own: one answer
  // with the case's status, the connection closed, and the smuggled request never served.
  static void ExpectEachRefusedAlone(std::span<const Refused> cases) {
    for (const auto& c : cases) {
      Exchange e = SendAll(c.bytes + std::string(kSmuggled));
      ASSERT_EQ(e.responses.size(), 1u) << c.name << ":\n" << e.raw;
      EXPECT_EQ(e.responses[0].status, c.status) << c.name;
      EXPECT_TRUE(e.closed) << c.name;
      EXPECT_EQ(e.raw.find(kMarker), std::string::npos) << c.name;
    }
  }

  // The program still answers an ordinary request.
  static void ExpectAlive() {
    Response r = testsupport::Get(port_, "/app/pub/hello.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello\n");
    EXPECT_FALSE(program_->Exited());
  }

  static long ResidentKiB() { return testsupport::ProcessStatus(program_->pid(), "VmRSS"); }

  static int OpenDescriptors() {
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(
             "/proc/" + std::to_string(program_->pid()) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      ++n;
    }
    return n;
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<Program> program_;
  static int port_;
};

std::unique_ptr<TempDir> Hostile::dir_;
std::unique_ptr<Program> Hostile::program_;
int Hostile::port_ = 0;

// Every attempt to make the server see a request boundary other than the one it should gets
// one refusal and a closed connection: the request behind it is never read.
TEST_F(Hostile, SmugglingAttemptsAreRefusedAndNothingBehindThemIsRead) {
  const std::string post = "POST /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  const Refused cases[] = {
      {"length then chunked",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"chunked then length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400},
      {"two different lengths", post + "Content-Length: 5\r\nContent-Length: 0\r\n\r\nhello", 400},
      {"length list", post + "Content-Length: 0, 5\r\n\r\nhello", 400},
      {"signed length", post + "Content-Length: +5\r\n\r\nhello", 400},
      {"negative length", post + "Content-Length: -1\r\n\r\n", 400},
      {"hex length", post + "Content-Length: 0x5\r\n\r\nhello", 400},
      {"length with inner blank", post + "Content-Length: 1 0\r\n\r\n", 400},
      {"overflowing length", post + "Content-Length: 18446744073709551617\r\n\r\n", 400},
      {"blank before colon", post + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n", 400},
      {"tab before colon", post + "Content-Length\t: 5\r\n\r\nhello", 400},
      {"folded coding", post + "Transfer-Encoding:\r\n chunked\r\n\r\n0\r\n\r\n", 400},
      {"vertical tab before coding",
       post + "Transfer-Encoding:\x0b"
              "chunked\r\n\r\n0\r\n\r\n",
       400},
      {"chunked not last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", 400},
      {"obsolete identity coding", post + "Transfer-Encoding: identity, chunked\r\n\r\n0\r\n\r\n",
       501},
      {"chunked, then a second field",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n0\r\n\r\n", 400},
      {"chunked twice", post + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n", 400},
      {"prefixed coding", post + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 501},
      {"quoted coding", post + "Transfer-Encoding: \"chunked\"\r\n\r\n0\r\n\r\n", 501},
      // Malformed chunk framing: the route refuses the request before its body is read (405),
      // and reading past the body to the next request finds the framing broken and closes.
      {"chunk size over 64 bits", chunked + "10000000000000000\r\n", 405},
      {"chunk size far over 64 bits", chunked + "ffffffffffffffffffffffffffffffff\r\n", 405},
      {"negative chunk size", chunked + "-1\r\n", 405},
      {"hex-prefixed chunk size", chunked + "0x5\r\nhello\r\n0\r\n\r\n", 405},
      {"empty chunk size", chunked + "\r\nhello\r\n0\r\n\r\n", 405},
      {"chunk longer than its size", chunked + "3\r\nhello\r\n0\r\n\r\n", 405},
      {"chunk data without its line end", chunked + "5\r\nhelloX0\r\n\r\n", 405},
      {"bare LF after a chunk size", chunked + "5\nhello\r\n0\r\n\r\n", 405},
      {"bare LF after chunk data", chunked + "5\r\nhello\n0\r\n\r\n", 405},
      {"bare LF ending the chunks", chunked + "5\r\nhello\r\n0\n\n", 405},
  };
  ExpectEachRefusedAlone(cases);
  ExpectAlive();
}

// A body, however much it looks like a request, is a body: the request after it is the next
// one, and the one inside it is never served.
TEST_F(Hostile, RequestsInsideBodiesStayBodies) {
  const std::string inner(kSmuggled);
  const std::string by_length = "POST /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                std::to_string(inner.size()) + "\r\n\r\n" + inner;
  char size[16];
  std::snprintf(size, sizeof size, "%zx", inner.size());
  const std::string by_chunks =
      "POST /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\n"
      "Transfer-Encoding: chunked\r\n\r\n" +
      std::string(size) + "\r\n" + inner + "\r\n0\r\n\r\n";
  const std::string last = "GET /app/pub/f1.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  Exchange e = SendAll(by_length + by_chunks + last);
  ASSERT_EQ(e.responses.size(), 3u) << e.raw;
  EXPECT_EQ(e.responses[0].status, 405);
  EXPECT_EQ(e.responses[1].status, 405);
  EXPECT_EQ(e.responses[2].status, 200);
  EXPECT_EQ(e.responses[2].body, FileText(1));
  EXPECT_EQ(e.raw.find(kMarker), std::string::npos);
}

// CR, LF and NUL never pass into a header the server reads, and request data that the server
// puts into its answer (a redirect's Location, a 404) can never start a header of its own.
TEST_F(Hostile, LineBreaksNeverSplitARequestOrAResponse) {
  const Refused raw_breaks[] = {
      {"bare CR in a value",
       "GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nX: 1\rX-Injected: 1\r\n\r\n", 400},
      {"bare CR in the target", "GET /app/pub/hello.txt\rX-Injected: 1 HTTP/1.1\r\nHost: a\r\n\r\n",
       400},
      {"LF in the target", "GET /app/pub/hello.txt\nX-Injected: 1 HTTP/1.1\r\nHost: a\r\n\r\n",
       400},
      {"NUL in a value",
       std::string("GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nX: 1\0X\r\n\r\n", 46), 400},
      {"CR in the Host", "GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\rX-Injected: 1\r\n\r\n", 400},
      {"bare CR in a cookie", "GET / HTTP/1.1\r\nHost: a\r\nCookie: VornToken=a\rb\r\n\r\n", 400},
  };
  ExpectEachRefusedAlone(raw_breaks);

  const char* escaped_breaks[] = {
      "/app/pub/%0d%0aX-Injected:%20yes",         // 404
      "/app/pub//x/../%0d%0aX-Injected:%20yes",   // cleaned: redirect
      "/app/pub/docs%0d%0aX-Injected:%20yes/",    // trailing slash on a missing file
      "/app/pub/docs?%0d%0aX-Injected:%20yes",    // directory redirect keeps the query
      "/app/pub/index.html%0aX-Injected:%20yes",  // 404
      "//%0d%0aX-Injected:%20yes/..//",           // router's own clean-up redirect
      "/nothing/%0D%0ASet-Cookie:%20injected=1",  // router's 404
  };
  for (const char* target : escaped_breaks) {
    Response r = testsupport::Get(port_, target);
    ASSERT_TRUE(r.complete) << target;
    EXPECT_GE(r.status, 300) << target;
    EXPECT_FALSE(r.Has("X-Injected")) << target << ":\n" << r.raw;
    for (const auto& [name, value] : r.headers) {
      EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << target << ": " << name;
      if (name == "Set-Cookie") {
        EXPECT_EQ(value.find("injected"), std::string::npos) << target;
      }
    }
  }
  ExpectAlive();
}

// Garbage of many shapes: each connection gets at most one refusal and is closed; none
// crashes or wedges the server.
TEST_F(Hostile, GarbageHeadsAreRefusedOneByOne) {
  const Refused cases[] = {
      {"binary", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
      {"request line only spaces", "   \r\n\r\n", 400},
      {"method only", "GET\r\n\r\n", 400},
      {"three blanks", "GET / HTTP/1.1 x\r\nHost: a\r\n\r\n", 400},
      {"version with garbage", "GET / HTTP/1.1x\r\nHost: a\r\n\r\n", 400},
      {"version without minor", "GET / HTTP/1\r\nHost: a\r\n\r\n", 400},
      {"version 0.9", "GET / HTTP/0.9\r\nHost: a\r\n\r\n", 505},
      {"version 3.0", "GET / HTTP/3.0\r\nHost: a\r\n\r\n", 505},
      {"high bytes in the method", "G\xc3\x89T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"header name with high byte", "GET / HTTP/1.1\r\nHost: a\r\nX\xff: 1\r\n\r\n", 400},
      {"header name with slash", "GET / HTTP/1.1\r\nHost: a\r\nX/Y: 1\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nHost: a\r\nHost\r\n\r\n", 400},
      {"colon only", "GET / HTTP/1.1\r\nHost: a\r\n:\r\n\r\n", 400},
      {"escape cut short", "GET /app/pub/%2 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"raw DEL in the target", "GET /app/pub/\x7f HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"absolute-form with a blank host", "GET http:// /x HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"Host with CTL", "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", 400},
      {"Host list", "GET / HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
  };
  ExpectEachRefusedAlone(cases);
  ExpectAlive();
}

// Many requests in one write, and the same requests cut into odd pieces: every answer comes
// back, in order, with its own body.
TEST_F(Hostile, PipelinedRequestsAreAnsweredInOrder) {
  struct Expected {
    int status;
    std::string body;
  };
  std::string bytes;
  std::vector<Expected> expected;
  for (int i = 0; i < 40; ++i) {
    switch (i % 5) {
      case 0:
      case 1:
        bytes += "GET /app/pub/f" + std::to_string(i % 5 + (i / 5) % 3) +
                 ".txt HTTP/1.1\r\nHost: a\r\n\r\n";
        expected.push_back({200, FileText(i % 5 + (i / 5) % 3)});
        break;
      case 2:
        bytes += "GET /missing-" + std::to_string(i) + " HTTP/1.1\r\nHost: a\r\n\r\n";
        expected.push_back({404, "404 page not found\n"});
        break;
      case 3:
        bytes += "POST /app/pub/f0.txt HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nxyz";
        expected.push_back({405, "Method Not Allowed\n"});
        break;
      case 4:
        bytes += "GET /app/pub/f4.txt HTTP/1.1\r\nHost: a\r\nRange: bytes=0-3\r\n\r\n";
        expected.push_back({206, FileText(4).substr(0, 4)});
        break;
    }
  }
  bytes += "GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  expected.push_back({200, "hello\n"});

  for (std::size_t piece : {bytes.size(), std::size_t{7}, std::size_t{1}}) {
    Client c;
    ASSERT_TRUE(c.Connect(port_));
    if (piece == bytes.size()) {
      ASSERT_TRUE(c.Send(bytes));
    } else {
      ASSERT_TRUE(c.Trickle(bytes, piece, piece == 1 ? 0ms : 1ms));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      Response r = c.ReadResponse();
      ASSERT_TRUE(r.complete) << "piece " << piece << ", response " << i;
      EXPECT_EQ(r.status, expected[i].status) << "piece " << piece << ", response " << i;
      EXPECT_EQ(r.body, expected[i].body) << "piece " << piece << ", response " << i;
    }
    EXPECT_TRUE(c.PeerClosed());
  }
}

// Clients that leave in the middle of a large download, politely (FIN) or not (RST), and
// clients that pipeline downloads and leave without reading: the server frees every
// connection and goes on answering.
TEST_F(Hostile, ClientsThatLeaveMidResponseAreForgotten) {
  const int before = OpenDescriptors();
  for (int i = 0; i < 24; ++i) {
    Client c;
    ASSERT_TRUE(c.Connect(port_));
    std::string request = "GET /app/pub/big.bin HTTP/1.1\r\nHost: a\r\n\r\n";
    if (i % 3 == 2) {
      for (int k = 0; k < 20; ++k)
        request += "GET /app/pub/big.bin HTTP/1.1\r\nHost: a\r\n\r\n";
    }
    ASSERT_TRUE(c.Send(request));
    if (i % 3 != 2) {
      char buffer[65536];
      std::size_t got = 0;
      while (got < 256 * 1024) {
        ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      EXPECT_GE(got, 256u * 1024) << "download " << i;
    }
    if (i % 2 == 1) {
      linger reset{1, 0};  // close with RST
      ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    c.Close();
  }
  ExpectAlive();
  // The connections of the server end go away once it has seen the peers leave. The file
  // server holds its directory open and looks it up again once a second, which may hold one
  // more descriptor for a moment; 24 forgotten connections would show far more.
  const int kHeldDirectory = 1;
  int now = OpenDescriptors();
  for (int wait = 0; wait < 100 && now > before + kHeldDirectory; ++wait) {
    std::this_thread::sleep_for(50ms);
    now = OpenDescriptors();
  }
  EXPECT_LE(now, before + kHeldDirectory);

  // A complete download still arrives whole.
  Client c;
  ASSERT_TRUE(c.Connect(port_));
  ASSERT_TRUE(c.Send("GET /app/pub/big.bin HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  Response r = c.ReadResponse(30s);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 32u << 20);
}

// Session cookies no browser would send: the home route answers each, and so does the server
// afterwards.
TEST_F(Hostile, HostileSessionCookiesGetAnAnswer) {
  const std::string long_token(64 * 1024, 'A');
  const std::vector<std::string> cookies = {
      "VornToken=" + long_token,
      "VornToken=" + long_token + "." + long_token + "." + long_token,
      "VornToken=....................",
      "VornToken=eyJ9.eyJ9.!!!!",
      "VornToken=a.b.c.d.e.f",
      "VornToken=\"\"",
      "VornToken=%00%ff",
      std::string("VornToken=") + "\xff\xfe\x80",
  };
  std::string many;
  for (int i = 0; i < 200; ++i)
    many += "VornToken=x" + std::to_string(i) + "; ";
  for (const auto& cookie : cookies) {
    for (const auto& header : {cookie, many + cookie}) {
      Response r = testsupport::Get(port_, "/", {"Cookie: " + header});
      ASSERT_TRUE(r.complete) << header.substr(0, 40);
      EXPECT_LT(r.status, 500) << header.substr(0, 40);
    }
  }
  ExpectAlive();
}

// Idle keep-alive connections once held a 64 KiB read buffer each: 10,000 of them kept about
// 640 MiB resident. An idle connection should cost a few KiB; the bound leaves room for the
// sanitizer builds' own overhead.
TEST_F(Hostile, IdleKeepAliveConnectionsCostLittleMemory) {
  constexpr int kIdle = 2000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < kIdle + 256) GTEST_SKIP() << "open files limit " << files.rlim_cur;
  ExpectAlive();
  const long before = ResidentKiB();
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < kIdle; ++i) {
    auto c = std::make_unique<Client>();
    ASSERT_TRUE(c->Connect(port_));
    ASSERT_TRUE(c->Send("GET /app/pub/hello.txt HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_EQ(c->ReadResponse().status, 200);
    idle.push_back(std::move(c));
  }
  const long per_connection = (ResidentKiB() - before) / kIdle;
  EXPECT_LE(per_connection, 16) << "KiB resident per idle keep-alive connection";
}

}  // namespace
