// The notes example over real sockets: every route with its statuses and headers, the access
// log and the metrics listener.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Request;
using testsupport::Response;

// A copy of the example's directory, so that its generated files stay out of the sources.
std::string CopyOfNotes(const testsupport::TempDir& dir) {
  // Only the app directory is copied; the returned path is its parent, which the program is
  // started with.
  std::filesystem::copy(std::string(NOTES_SOURCE) + "/app", dir.path() + "/app",
                        std::filesystem::copy_options::recursive);
  return dir.path();
}

// The program is started by the test body and not by SetUp, so a test can choose the environment
// first. AccessLogLinesAndMetrics skips Start and fills root_ and notes_ itself.
class Notes : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& env = {}) {
    root_ = CopyOfNotes(dir_);
    notes_ = testsupport::StartServing(NOTES_BINARY, root_, port_, {}, env);
    ASSERT_NE(notes_, nullptr);
  }
  void TearDown() override {
    if (notes_) {
      // A stop by SIGTERM must end in exit status 0, so each test that started the program also
      // checks its orderly shutdown.
      notes_->Signal(SIGTERM);
      EXPECT_EQ(notes_->Wait(), 0) << notes_->Stderr();
    }
  }
  // Logs in through the form and returns the Cookie header line of the session.
  std::string LogInAs(const std::string& name, const std::string& password) {
    // Name and password are joined into the body without encoding, so pass only characters that
    // stand for themselves in a form, not "&", "+" or "%".
    Response r =
        Request(port_, "POST", "/login", {"Content-Type: application/x-www-form-urlencoded"},
                "name=" + name + "&password=" + password);
    EXPECT_EQ(r.status, 303) << name;
    std::string line = r.Get("Set-Cookie");
    return "Cookie: " + line.substr(0, line.find(';'));
  }
  // Members are destroyed in reverse order, so declaring the directory before notes_ makes it
  // outlive the Program that runs in it.
  testsupport::TempDir dir_;
  std::string root_;
  int port_ = 0;
  std::unique_ptr<testsupport::Program> notes_;
};

TEST_F(Notes, PagesAndTheFormPostThatAnswers303) {
  Start();
  Response home = Request(port_, "GET", "/");
  EXPECT_EQ(home.status, 303);
  EXPECT_EQ(home.Get("Location"), "/notes");

  Response list = Request(port_, "GET", "/notes");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.Get("Content-Type"), "text/html; charset=utf-8");
  // A fresh copy starts with two notes. The later counts and the id 3 in the API test depend on
  // that number.
  EXPECT_EQ(testsupport::CountOf(list.body, "class=\"note "), 2) << list.body;

  // The title decodes to "Milk & bread" and the body holds real tags. Both must come back escaped
  // in the list, as "Milk &amp; bread" and "&lt;b&gt;today&lt;/b&gt;".
  Response posted =
      Request(port_, "POST", "/notes", {"Content-Type: application/x-www-form-urlencoded"},
              "title=Milk+%26+bread&body=<b>today</b>");
  EXPECT_EQ(posted.status, 303);
  EXPECT_EQ(posted.Get("Location"), "/notes");
  list = Request(port_, "GET", "/notes");
  EXPECT_EQ(testsupport::CountOf(list.body, "class=\"note "), 3);
  EXPECT_NE(list.body.find("Milk &amp; bread"), std::string::npos);
  EXPECT_NE(list.body.find("&lt;b&gt;today&lt;/b&gt;"), std::string::npos);

  // A post without a title is refused with 400.
  Response untitled = Request(port_, "POST", "/notes",
                              {"Content-Type: application/x-www-form-urlencoded"}, "body=x");
  EXPECT_EQ(untitled.status, 400);
}

TEST_F(Notes, TheJSONAPI) {
  Start();
  Response found = Request(port_, "GET", "/api/notes/1");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.Get("Content-Type"), "application/json; charset=utf-8");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
  // note's text open.
  EXPECT_EQ(found.body.rfind("{\"Id\":1,\"Title\":\"Welcome\"", 0), 0u) << found.body;

  // Three ways to miss: a number with no note, a word, and "1x", which must not be read as 1
  // although note 1 exists. The id is repeated in the error as it was sent.
  for (std::string id : {"99", "abc", "1x"}) {
    Response missing = Request(port_, "GET", "/api/notes/" + id);
    EXPECT_EQ(missing.status, 404) << id;
    EXPECT_EQ(missing.Get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(missing.body, "{\"error\":\"no note with id " + id + "\"}");
  }

  // Adding a note takes a logged-in user.
  const std::string bo = LogInAs("bo", "bo-user-pass");
  Response created = Request(port_, "POST", "/api/notes", {"Content-Type: application/json", bo},
                             R"({"Title": "From the API", "Body": "<i>x</i>"})");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.Get("Location"), "/api/notes/3");
  EXPECT_EQ(created.body,
            R"({"Id":3,"Title":"From the API","Body":"\u003ci\u003ex\u003c/i\u003e"})");
  EXPECT_EQ(Request(port_, "GET", "/api/notes/3").body, created.body);

  // The offset in the message counts from zero: the comma is byte 13, the space byte 14 and the
  // stray brace byte 15.
  Response malformed = Request(port_, "POST", "/api/notes", {bo}, R"({"Title": "x", })");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(malformed.body,
            "{\"error\":\"invalid JSON at byte 15: invalid character '}' looking for beginning "
            "of object key string\"}");

  // This is valid JSON, but the title is a number where a string belongs.
  Response mistyped = Request(port_, "POST", "/api/notes", {bo}, R"({"Title": 5})");
  EXPECT_EQ(mistyped.status, 400);

  // Past the 64 KiB limit: 413 and the connection closed, whatever follows.
  testsupport::Client client;
  ASSERT_TRUE(client.Connect(port_));
  // 70 << 10 is 71680 letters, which puts the body above the limit of 65536 bytes.
  std::string big = "{\"Title\": \"" + std::string(70 << 10, 'a') + "\"}";
  // A second, valid request follows the big body in the same send, so a server that kept the
  // connection would have something to answer. Send's result is not asserted, as the peer may
  // close before taking everything.
  client.Send("POST /api/notes HTTP/1.1\r\nHost: x\r\n" + bo +
              "\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big +
              "GET /api/notes/1 HTTP/1.1\r\nHost: x\r\n\r\n");
  Response refused = client.ReadResponse();
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.Get("Connection"), "close");
  EXPECT_TRUE(client.PeerClosed());
}

TEST_F(Notes, SearchEchoesTheQueryEscaped) {
  Start();
  // The query decodes to <script>alert(1)</script> "x, which covers tags as well as a quote that
  // could end an attribute.
  Response page = Request(port_, "GET", "/search?q=%3Cscript%3Ealert(1)%3C/script%3E+%22x");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  // The text appears twice and both places are checked: first in the input's value, where the
  // quote must be &#34;, then in the result line, followed by the count 0.
  EXPECT_NE(page.body.find("value=\"&lt;script&gt;alert(1)&lt;/script&gt; &#34;x\""),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt; &#34;x</q>: 0"),
            std::string::npos);

  Response hit = Request(port_, "GET", "/search?q=memory");
  EXPECT_NE(hit.body.find(": 1</p>"), std::string::npos) << hit.body;
}

TEST_F(Notes, UploadShowsTheFilesNameAndSize) {
  Start();
  // 300 << 10 is 307200 bytes, the size looked for in the page below.
  std::string content(300 << 10, 'z');  // past the in-memory threshold: spooled
  // The file name carries a path and angle brackets. The page must show its end as &lt;x&gt;.bin,
  // with the brackets escaped.
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../etc/<x>.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      content + "\r\n--XyZ--\r\n";
  Response up =
      Request(port_, "POST", "/upload", {"Content-Type: multipart/form-data; boundary=XyZ"}, body);
  EXPECT_EQ(up.status, 200);
  EXPECT_NE(up.body.find("<b id=\"name\""), std::string::npos);
  EXPECT_NE(up.body.find("&lt;x&gt;.bin</b>"), std::string::npos) << up.body;
  EXPECT_NE(up.body.find(">307200</span>"), std::string::npos);

  // This form is well-formed but has no part named "file"; the next one breaks off after its
  // opening boundary. Both give 400, and the second also names the parse error.
  Response none =
      Request(port_, "POST", "/upload", {"Content-Type: multipart/form-data; boundary=XyZ"},
              "--XyZ\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nv\r\n"
              "--XyZ--\r\n");
  EXPECT_EQ(none.status, 400);
  Response broken = Request(port_, "POST", "/upload",
                            {"Content-Type: multipart/form-data; boundary=XyZ"}, "--XyZ\r\n");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body, "multipart: body ended before the final boundary\n");
}

TEST_F(Notes, EventsAndTheNotFoundPage) {
  Start();
  // The ids go on from the header's 41, giving 42 and 43. The limit of 2 ends the stream, so the
  // request can read a complete body.
  Response events = Request(port_, "GET", "/events?limit=2", {"Last-Event-ID: 41"});
  EXPECT_EQ(events.status, 200);
  EXPECT_EQ(events.Get("Content-Type"), "text/event-stream");
  EXPECT_EQ(events.Get("Cache-Control"), "no-cache");
  EXPECT_EQ(events.Get("Transfer-Encoding"), "chunked");  // streamed, not buffered
  // A blank line closes each event, and the count of 2 is the number of notes at the start.
  EXPECT_EQ(events.body,
            "event: notes\nid: 42\nretry: 1000\ndata: {\"count\":2}\n\n"
            "event: notes\nid: 43\nretry: 1000\ndata: {\"count\":2}\n\n");

  Response missing = Request(port_, "GET", "/no/such/page");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("Nothing here"), std::string::npos);
  EXPECT_NE(missing.body.find(">/no/such/page</code>"), std::string::npos);
  Response method = Request(port_, "DELETE", "/notes");
  EXPECT_EQ(method.status, 405);
  EXPECT_EQ(method.body, "Method Not Allowed\n");  // no page registered for 405
}

TEST_F(Notes, AccessLogLinesAndMetrics) {
  std::string log = dir_.path() + "/access.log";
  int metrics_port = testsupport::FreePort();
  root_ = CopyOfNotes(dir_);
  // The program refuses a metrics port that is its own; another free port is tried then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    notes_ = testsupport::StartServing(
        NOTES_BINARY, root_, port_, {},
        {"VORN_ACCESS_LOG=" + log, "VORN_METRICS=127.0.0.1:" + std::to_string(metrics_port)});
    // The loop ends only with a running program whose port differs from the metrics port.
    // Otherwise the instance, if there is one, is waited for without a signal, since it exits by
    // itself, and dropped before the next try.
    if (notes_ && port_ != metrics_port) break;
    if (notes_) notes_->Wait();
    notes_.reset();
    metrics_port = testsupport::FreePort();
  }
  ASSERT_NE(notes_, nullptr);
  // These two are the only requests made to the program's own port; the counts of the metrics and
  // of the log lines below rely on that.
  Request(port_, "GET", "/api/notes/1", {"User-Agent: test/1.0", "Referer: http://r/"});
  Request(port_, "GET", "/nothing");
  ASSERT_TRUE(testsupport::WaitForPort(metrics_port));
  Response metrics = Request(metrics_port, "GET", "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // The label holds the route's pattern and not the path asked for, so requests for different
  // notes share one counter. A request that matches no route is counted under an empty pattern.
  EXPECT_NE(
      metrics.body.find("vorn_requests_total{pattern=\"GET /api/notes/{id}\",class=\"2xx\"} 1"),
      std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("vorn_requests_total{pattern=\"\",class=\"4xx\"} 1"),
            std::string::npos);
  // The total is 2: the request for /metrics goes to the other listener and is not part of it.
  EXPECT_NE(metrics.body.find("vorn_request_duration_seconds_count 2\n"), std::string::npos);
  EXPECT_NE(metrics.body.find("vorn_open_connections "), std::string::npos);

  std::string lines = testsupport::ReadFile(log);
  // The request for the metrics leaves no line in the access log either.
  ASSERT_EQ(testsupport::CountOf(lines, "\n"), 2) << lines;
  std::string first = lines.substr(0, lines.find('\n'));
  // 127.0.0.1 - - [21/Dec/2026:07:05:09 +0000] "GET /api/notes/1 HTTP/1.1" 200 N "http://r/"
  // "test/1.0" 0.000123
  EXPECT_EQ(first.rfind("127.0.0.1 - - [", 0), 0u) << first;
  // The search starts at the bracket that closes the time, so the test does not depend on the
  // clock.
  std::size_t request = first.find("] \"GET /api/notes/1 HTTP/1.1\" 200 ");
  ASSERT_NE(request, std::string::npos) << first;
  // The answer's size is left open, and the duration is only expected to be below one second.
  EXPECT_NE(first.find(" \"http://r/\" \"test/1.0\" 0."), std::string::npos) << first;
  EXPECT_NE(lines.find("\"GET /nothing HTTP/1.1\" 404 "), std::string::npos) << lines;
}

TEST_F(Notes, A100MiBUploadIsStreamedToDiskNotHeldInMemory) {
  Start();
  // Warm up the paths an upload takes, so the peak below is the upload's own.
  Request(port_, "POST", "/upload", {"Content-Type: multipart/form-data; boundary=XyZ"},
          "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\n" +
              std::string(200 << 10, 'a') + "\r\n--XyZ--\r\n");
  // VmHWM is the highest resident size the process has reached, in KiB. It does not fall when
  // memory is freed, so the first reading has to come after the warm-up.
  long before = testsupport::ProcessStatus(notes_->pid(), "VmHWM");
  ASSERT_GT(before, 0);

  constexpr std::size_t kSize = std::size_t{100} << 20;
  std::string head =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n";
  std::string tail = "\r\n--XyZ--\r\n";
  testsupport::Client client;
  ASSERT_TRUE(client.Connect(port_));
  // The announced length must equal head, content and tail exactly; with a larger number the
  // server would wait for bytes that never come.
  ASSERT_TRUE(
      client.Send("POST /upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                  "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                  std::to_string(head.size() + kSize + tail.size()) + "\r\n\r\n" + head));
  // One piece of 1 MiB is sent 100 times, so the test itself does not hold the body either. kSize
  // must stay a multiple of the piece, or the loop would send more than announced.
  std::string piece(1 << 20, 'b');
  for (std::size_t sent = 0; sent < kSize; sent += piece.size()) {
    ASSERT_TRUE(client.Send(piece));
  }
  ASSERT_TRUE(client.Send(tail));
  Response answer = client.ReadResponse(60s);
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(">104857600</span>"), std::string::npos) << answer.body;
  long after = testsupport::ProcessStatus(notes_->pid(), "VmHWM");
  // The body went to a temporary file piece by piece: the peak grew by far less than its size
  // (a generous bound: the sanitizers' own bookkeeping is in it).
  EXPECT_LT(after - before, 48L << 10)
      << "peak resident size grew from " << before << " KiB to " << after << " KiB";
}

// The descriptors the process has open.
int OpenDescriptors(pid_t pid) {
  // Linux lists a process's open descriptors as entries of /proc/<pid>/fd, one for each.
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

TEST_F(Notes, AClientThatLeavesAnEventStreamEndsIt) {
  Start();
  // The baseline is taken before the first client connects, so a connection left open shows up as
  // a higher count.
  int before = OpenDescriptors(notes_->pid());
  for (int round = 0; round < 3; ++round) {
    testsupport::Client client;
    ASSERT_TRUE(client.Connect(port_));
    client.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // The head and the first event arrive at once; the next would come a second later.
    std::string first;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The head and the event may arrive in separate pieces, so the loop collects them until the
    // data field is there. That field comes after "event: notes", which is therefore complete when
    // it is checked.
    while (first.find("data: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      char buffer[4096];
      ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      first.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_NE(first.find("event: notes"), std::string::npos) << first;
    // The client leaves while the stream is still open; no limit was asked for that would end it.
    client.Close();
  }
  // Each handler learns at its next event that its client left, and ends: the connections'
  // descriptors are closed again.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (OpenDescriptors(notes_->pid()) > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  // A lower count passes too, since the baseline may include descriptors that were closed later.
  // The request after it shows that the program still serves.
  EXPECT_LE(OpenDescriptors(notes_->pid()), before);
  EXPECT_EQ(Request(port_, "GET", "/api/notes/1").status, 200);
}

TEST(NotesMetrics, AListenerOnAnotherInterfaceIsRefusedUnlessAllowed) {
  testsupport::TempDir dir;
  std::string root = CopyOfNotes(dir);
  int port = testsupport::FreePort();
  // Program is used directly because this instance is expected to exit with status 1 and never
  // serve.
  testsupport::Program refused(NOTES_BINARY, {std::to_string(port)}, root,
                               {"VORN_METRICS=0.0.0.0:" + std::to_string(testsupport::FreePort())});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_NE(refused.Stderr().find("not a loopback address"), std::string::npos) << refused.Stderr();

  int metrics_port = testsupport::FreePort();
  int app_port = 0;
  auto allowed = testsupport::StartServing(
      NOTES_BINARY, root, app_port, {},
      {"VORN_METRICS=:" + std::to_string(metrics_port), "VORN_METRICS_PUBLIC=1"});
  ASSERT_NE(allowed, nullptr);
  ASSERT_TRUE(testsupport::WaitForPort(metrics_port));
  EXPECT_EQ(Request(metrics_port, "GET", "/metrics").status, 200);
  // No fixture is at work here, so the test stops the program itself.
  allowed->Signal(SIGTERM);
  EXPECT_EQ(allowed->Wait(), 0);
}

}  // namespace
