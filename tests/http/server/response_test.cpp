// Turning what a handler wrote into the bytes of a response.
#include "pkg/http/server_response.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

// What Finish below hands to a test: the answer split into its parsed head, its body pieces still
// unjoined, the decision to close, and the lines logged on the way.
struct Finished {
  testsupport::Response response;  // the head parsed back
  std::vector<http::BodyPiece> body;
  bool close = false;
  std::vector<std::string> log;
};

// Finishes w and parses the head it produced. The parser has to use up the head to its last byte,
// so stray bytes after the blank line fail the test here.
Finished Finish(http::BufferedResponse& w, http::ResponseContext context = {}) {
  Finished f;
  // A fixed date makes the Date field comparable, while a date set by the test is kept.
  if (context.date.empty()) context.date = "Sun, 20 Dec 2026 19:00:00 GMT";
  // The callback refers to the local f, so it may run only during this call. context is a copy and
  // goes away with it.
  context.log = [&f](std::string_view line) { f.log.emplace_back(line); };
  auto out = w.Finish(context);
  std::size_t consumed = 0;
  f.response = testsupport::ParseResponse(out.head, true, false, consumed);
  EXPECT_EQ(consumed, out.head.size());
  f.body = std::move(out.body);
  f.close = out.close;
  return f;
}

// Joins the pieces in order. A piece with a file holds no text itself: its range is read with
// pread, which leaves the descriptor's position alone, so two pieces can share one file.
std::string BodyText(const std::vector<http::BodyPiece>& body) {
  std::string text;
  for (const auto& piece : body) {
    if (!piece.file) {
      text += piece.bytes;
      continue;
    }
    std::string chunk(piece.length, '\0');
    // A short read fails here, which catches a piece that reaches past the end of its file.
    EXPECT_EQ(
        ::pread(piece.file->fd(), chunk.data(), chunk.size(), static_cast<off_t>(piece.offset)),
        static_cast<ssize_t>(chunk.size()));
    text += chunk;
  }
  return text;
}

TEST(BufferedResponse, DefaultsToOkWithSniffedTypeLengthAndDate) {
  http::BufferedResponse w;
  w.Write("<!DOCTYPE html><p>");
  w.Write("hi</p>");
  auto f = Finish(w);
  EXPECT_EQ(f.response.status, 200);
  EXPECT_EQ(f.response.reason, "OK");
  EXPECT_EQ(f.response.Get("Content-Type"), "text/html; charset=utf-8");
  // The two writes are counted together: 18 bytes and 6 bytes make 24.
  EXPECT_EQ(f.response.Get("Content-Length"), "24");
  EXPECT_EQ(f.response.Get("Date"), "Sun, 20 Dec 2026 19:00:00 GMT");
  EXPECT_FALSE(f.response.Has("Connection"));
  EXPECT_EQ(BodyText(f.body), "<!DOCTYPE html><p>hi</p>");
}

TEST(BufferedResponse, NoBodyNoTypeAndHandlerValuesKept) {
  http::BufferedResponse empty;
  auto e = Finish(empty);
  EXPECT_EQ(e.response.status, 200);
  EXPECT_FALSE(e.response.Has("Content-Type"));
  // An empty answer still states its length, so that a client on a kept connection knows where it
  // ends.
  EXPECT_EQ(e.response.Get("Content-Length"), "0");

  http::BufferedResponse w;
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Date", "Mon, 01 Jan 2024 00:00:00 GMT");
  w.header().Set("Content-Length", "999");  // wrong: the real length replaces it
  w.WriteHeader(201);
  w.WriteHeader(500);  // only the first status counts
  w.Write("{}");
  w.header().Set("X-Late", "ignored");  // after the status was fixed
  auto f = Finish(w);
  EXPECT_EQ(f.response.status, 201);
  EXPECT_EQ(f.response.Get("Content-Type"), "application/json");
  EXPECT_EQ(f.response.Get("Date"), "Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_EQ(f.response.Get("Content-Length"), "2");
  EXPECT_FALSE(f.response.Has("X-Late"));
}

TEST(BufferedResponse, HeadKeepsTheHeadersOfGetWithoutBody) {
  http::ResponseContext head;
  head.head_request = true;
  http::BufferedResponse w;
  w.Write("plain text");
  auto f = Finish(w, head);
  EXPECT_EQ(f.response.Get("Content-Length"), "10");
  EXPECT_EQ(f.response.Get("Content-Type"), "text/plain; charset=utf-8");
  // The 10 bytes are counted and sniffed as for GET, then left out of the result.
  EXPECT_TRUE(f.body.empty());

  // A handler that answers HEAD without writing keeps the length it declared.
  http::BufferedResponse declared;
  declared.header().Set("Content-Length", "1234");
  declared.WriteHeader(200);
  auto d = Finish(declared, head);
  EXPECT_EQ(d.response.Get("Content-Length"), "1234");
}

TEST(BufferedResponse, StatusesWithoutBody) {
  for (int status : {204, 304}) {
    http::BufferedResponse w;
    // The body is written after the status, so it must be dropped at Finish or before, along with
    // the fields that describe it.
    w.WriteHeader(status);
    w.Write("dropped");
    auto f = Finish(w);
    EXPECT_EQ(f.response.status, status);
    EXPECT_TRUE(f.body.empty()) << status;
    EXPECT_FALSE(f.response.Has("Content-Type")) << status;
    EXPECT_FALSE(f.response.Has("Content-Length")) << status;
  }
}

TEST(BufferedResponse, RefusesFieldsThatCouldSplitTheResponse) {
  http::BufferedResponse w;
  w.header().Set("X-Good", "fine");
  w.header().Set("X-Bad", "a\r\nSet-Cookie: evil=1");
  w.header().Set("Bad\nName", "v");
  // The explicit length 3 keeps the NUL and the b after it. Built from the literal alone, the
  // string would end at the NUL and be a harmless "a".
  w.header().Set("X-Nul", std::string("a\0b", 3));
  w.header().Set("X-Lf", "a\nb");
  w.Write("x");
  auto f = Finish(w);
  EXPECT_EQ(f.response.Get("X-Good"), "fine");
  EXPECT_FALSE(f.response.Has("X-Bad"));
  EXPECT_FALSE(f.response.Has("Set-Cookie"));
  EXPECT_FALSE(f.response.Has("X-Nul"));
  EXPECT_FALSE(f.response.Has("X-Lf"));
  EXPECT_EQ(f.response.headers.size(), 4u);  // X-Good, Content-Type, Content-Length, Date
  // One line for each of the four refused fields. The lines quote what was refused, so they too
  // must be free of line breaks.
  ASSERT_EQ(f.log.size(), 4u);
  EXPECT_NE(f.log[0].find("X-Bad"), std::string::npos);
  for (const auto& line : f.log)
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  // Control bytes turn into visible text: CR becomes the four characters \x0d, LF becomes \x0a and
  // DEL becomes \x7f.
  EXPECT_EQ(http::OneLine("a\r\nb\x7f"), "a\\x0d\\x0ab\\x7f");
}

TEST(BufferedResponse, ConnectionFollowsTheRequestAndTheHandler) {
  http::ResponseContext closing;
  closing.keep_alive = false;
  http::BufferedResponse a;
  auto fa = Finish(a, closing);
  EXPECT_TRUE(fa.close);
  EXPECT_EQ(fa.response.Get("Connection"), "close");

  http::ResponseContext http10;
  http10.http10 = true;
  http::BufferedResponse b;
  // keep_alive keeps its default here, so the connection stays open, and an HTTP/1.0 client has to
  // be told so.
  auto fb = Finish(b, http10);
  EXPECT_FALSE(fb.close);
  EXPECT_EQ(fb.response.Get("Connection"), "keep-alive");

  http::BufferedResponse c;
  c.header().Set("Connection", "close");
  auto fc = Finish(c);
  EXPECT_TRUE(fc.close);
  // The handler's own field both decides the closing and is sent once, without a second one added
  // by the server.
  EXPECT_EQ(fc.response.Count("Connection"), 1);
}

TEST(BufferedResponse, FileSegmentsStayInTheFileAndAreSniffed) {
  testsupport::TempDir dir;
  std::string path = dir.path() + "/f.png";
  // The signature is given with its length, 8, and 100 filler bytes follow, so the file has 108
  // bytes.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
  testsupport::WriteFile(path, png);
  auto file = std::make_shared<http::OpenFile>(::open(path.c_str(), O_RDONLY));
  http::BufferedResponse w;
  w.WriteFile(file, 0, 8);
  w.Write("-");
  w.WriteFile(file, 8, 100);
  auto f = Finish(w);
  EXPECT_EQ(f.response.Get("Content-Type"), "image/png");
  // 8 bytes from the file, 1 from memory and 100 from the file again make 109. The type can come
  // only from the file's first bytes, since the first piece is not in memory.
  EXPECT_EQ(f.response.Get("Content-Length"), "109");
  ASSERT_EQ(f.body.size(), 3u);
  EXPECT_TRUE(f.body[0].file);
  EXPECT_EQ(BodyText(f.body), png.substr(0, 8) + "-" + png.substr(8));
}

TEST(BufferedResponse, UnknownAndInvalidStatuses) {
  http::BufferedResponse w;
  w.WriteHeader(599);
  auto f = Finish(w);
  EXPECT_EQ(f.response.status, 599);
  // A status without a known reason gets a text made from its number.
  EXPECT_EQ(f.response.reason, "status code 599");
  http::BufferedResponse bad;
  bad.WriteHeader(42);
  // 42 is no valid status, and the answer becomes a 500 instead of a malformed status line.
  EXPECT_EQ(Finish(bad).response.status, 500);
}

TEST(ServerErrorResponse, NamesTheStatusAndCloses) {
  std::string text = http::ServerErrorResponse(431, "Sun, 20 Dec 2026 19:00:00 GMT");
  std::size_t consumed = 0;
  // Parsed as a full response this time, head and body, because the function returns both in one
  // string.
  auto r = testsupport::ParseResponse(text, false, false, consumed);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.status, 431);
  EXPECT_EQ(r.body, "431 Request Header Fields Too Large");
  EXPECT_EQ(r.Get("Connection"), "close");
  EXPECT_EQ(consumed, text.size());
}

}  // namespace
