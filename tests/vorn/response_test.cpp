/*
 * Checks the basic operations of Res against a recorder: sending text, redirecting, and setting
 * cookies, headers and a status. The tests turn on order: the first Send fixes the status and
 * headers, so whatever should go out with them has to be set earlier. They therefore read the
 * recorder in two ways, header() for what is set so far and SentHeader() for what went out.
 */
#include "pkg/vorn/response.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pkg/http/date.hpp"
#include "pkg/http/recorder.hpp"

namespace {

// The constructor ties res to the request and recorder of this same object, so a Fixture should be
// used where it was built; a copy's res would still write to the first one's recorder.
struct Fixture {
  http::Request request;
  http::ResponseRecorder w;
  vorn::Res res;

  explicit Fixture(std::string path = "/a/b", std::string method = "GET") {
    request.method = std::move(method);
    request.target = path;
    request.path = path;
    request.host = "localhost";
    res.Construct(w, request);
  }
};

TEST(Res, SendTwiceWritesBothTextsBackToBack) {
  Fixture f;
  f.res.Send("<p>one");
  // A copied Res is another handle on the same response, so its text follows what the first one
  // sent.
  vorn::Res copy = f.res;
  copy.Send("two</p>\n");
  EXPECT_EQ(f.w.Body(), "<p>onetwo</p>\n");
  EXPECT_EQ(f.w.Code(), 200);
  EXPECT_FALSE(f.w.SentHeader().Has("Content-Type"));  // left to the server's detection
}

TEST(Res, SendOfNothingStillFixesTheStatus) {
  Fixture f;
  // Even an empty Send commits the response, which is why the status is 200 with no body.
  f.res.Send("");
  EXPECT_EQ(f.w.Status(), 200);
  EXPECT_EQ(f.w.Body(), "");
}

struct RedirectCase {
  std::string from;
  std::string to;
  std::string location;
};

TEST(Res, RedirectIsTemporaryAndResolvesRelativeTargets) {
  // Relative targets resolve against the directory of the request path: "c" from "/a/b" gives
  // "/a/c", but from "/a/b/" it gives "/a/b/c". A full URL is passed on unchanged.
  const RedirectCase cases[] = {
      {"/a/b", "/login", "/login"},
      {"/a/b", "c", "/a/c"},
      {"/a/b/", "c", "/a/b/c"},
      {"/a/b", "../up?x=1", "/up?x=1"},
      {"/a/b", "https://example.com/x", "https://example.com/x"},
  };
  for (const auto& c : cases) {
    Fixture f(c.from);
    f.res.Redirect(c.to);
    EXPECT_EQ(f.w.Code(), 307) << c.to;
    EXPECT_EQ(f.w.SentHeader().Get("Location"), c.location) << c.to;
  }
}

TEST(Res, CookieAttributesAndExpiryOneYearAhead) {
  Fixture f;
  // The clock is read on both sides of the call, so the expiry can be checked against a range and
  // a second that ticks over in between doesn't fail the test.
  auto before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  f.res.Cookie("VornToken", "aaa.bbb.ccc");
  auto after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());

  auto lines = f.w.header().Values("Set-Cookie");
  ASSERT_EQ(lines.size(), 1u);
  std::string line(lines[0]);
  const std::string head = "VornToken=aaa.bbb.ccc; Path=/; Expires=";
  const std::string tail = "; HttpOnly; Secure; SameSite=Strict";
  ASSERT_EQ(line.substr(0, head.size()), head) << line;
  // Ensures that head and tail don't overlap and that a date lies between them; without it the
  // length computed for the date below could wrap around.
  ASSERT_GT(line.size(), head.size() + tail.size());
  ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  std::string date = line.substr(head.size(), line.size() - head.size() - tail.size());
  auto expires = http::ParseHTTPDate(date);
  ASSERT_TRUE(expires) << date;
  // 31536000 seconds is 365 days of 86400 seconds.
  EXPECT_GE(*expires, before + 31536000);
  EXPECT_LE(*expires, after + 31536000);
  EXPECT_EQ(line.find("Domain"), std::string::npos);
  EXPECT_EQ(line.find("Max-Age"), std::string::npos);
}

TEST(Res, CookiesAddUpAndInvalidNamesAreDropped) {
  Fixture f;
  f.w.header().Add("Set-Cookie", "earlier=1");
  // Cookies are added and never replace one another, so "a" appears twice and the earlier line
  // stays. A name with spaces is no valid token and leaves no line, hence three lines in total.
  f.res.Cookie("a", "1");
  f.res.Cookie("not a token", "2");
  f.res.Cookie("a", "3");
  auto lines = f.w.header().Values("Set-Cookie");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier=1");
  EXPECT_EQ(lines[1].substr(0, 4), "a=1;");
  EXPECT_EQ(lines[2].substr(0, 4), "a=3;");
}

TEST(Res, CookieAfterTheFirstSendDoesNotGoOut) {
  Fixture f;
  f.res.Send("body");
  f.res.Cookie("late", "1");
  EXPECT_FALSE(f.w.SentHeader().Has("Set-Cookie"));
}

TEST(Res, StatusAndHeaderBeforeSend) {
  Fixture f;
  f.res.Header("Content-Type", "application/json");
  // Header replaces an earlier value of the same name, so one Content-Type goes out, the later
  // one.
  f.res.Header("Content-Type", "text/plain");
  f.res.Status(404);
  f.res.Send("missing");
  EXPECT_EQ(f.w.Code(), 404);
  EXPECT_EQ(f.w.SentHeader().Values("Content-Type").size(), 1u);
  EXPECT_EQ(f.w.SentHeader().Get("Content-Type"), "text/plain");
  EXPECT_EQ(f.w.Body(), "missing");
}

}  // namespace
