/*
 * Tests both directions of cookie handling: parsing the Cookie fields of a request and writing
 * Set-Cookie values. Small helpers build the headers and cookies, and tables pair each input with
 * the exact result. Reading drops a malformed pair and goes on with the next, but gives up on the
 * whole request when it holds too many pairs. The last test joins the two halves by reading back
 * what was written.
 */
#include "pkg/http/cookie.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pkg/http/recorder.hpp"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each line becomes a Cookie field of its own, so tests can check order and limits across fields.
// An empty filter keeps every name.
Pairs Read(const std::vector<std::string>& lines, std::string_view filter = {}) {
  http::Header header;
  for (const std::string& line : lines)
    header.Add("Cookie", line);
  Pairs out;
  for (const http::Cookie& c : http::ReadCookies(header, filter))
    out.emplace_back(c.name, c.value);
  return out;
}

struct ReadCase {
  const char* name;
  std::vector<std::string> lines;
  Pairs want;
};

TEST(CookieRead, Table) {
  // An invalid pair is dropped alone: most of the bad rows carry a good pair after it that must
  // survive. A pair splits at its first equals sign, so "a=x=y" has the value "x=y".
  const ReadCase cases[] = {
      {"one pair", {"a=1"}, {{"a", "1"}}},
      {"blanks trimmed", {"  a=1 ;  b=2  "}, {{"a", "1"}, {"b", "2"}}},
      {"tabs trimmed", {"\ta=1;\tb=2"}, {{"a", "1"}, {"b", "2"}}},
      {"empty parts skipped", {";;a=1;; ;b=2;"}, {{"a", "1"}, {"b", "2"}}},
      {"order kept across headers", {"b=2; a=1", "c=3"}, {{"b", "2"}, {"a", "1"}, {"c", "3"}}},
      {"duplicates kept in order", {"a=first; a=second"}, {{"a", "first"}, {"a", "second"}}},
      {"quotes removed", {"a=\"quoted\""}, {{"a", "quoted"}}},
      {"lone quote is invalid", {"a=\"; b=2"}, {{"b", "2"}}},
      {"inner quote is invalid", {"a=x\"y; b=2"}, {{"b", "2"}}},
      {"empty value", {"a=; b"}, {{"a", ""}, {"b", ""}}},
      {"value with equals", {"a=x=y"}, {{"a", "x=y"}}},
      {"blanks around the name trimmed", {"a =1; \tb\t=2"}, {{"a", "1"}, {"b", "2"}}},
      {"blank after = stays in the value", {"c = 3"}, {{"c", " 3"}}},
      {"name not a token", {"a b=1; c@d=2; (e)=3; f=4"}, {{"f", "4"}}},
      {"empty name", {"=1; g=5"}, {{"g", "5"}}},
      {"backslash in value", {"a=x\\y; b=2"}, {{"b", "2"}}},
      {"control byte in value", {std::string("a=x\x01y; b=2")}, {{"b", "2"}}},
      {"high byte in value", {"a=caf\xc3\xa9; b=2"}, {{"b", "2"}}},
      {"space and comma inside value are kept", {"a=x y,z"}, {{"a", "x y,z"}}},
      {"no cookies", {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(c.lines), c.want) << c.name;
}

// Each pair costs a cookie: past 3,000 pairs in the request's Cookie fields none is read, as
// the separators are counted, across fields, before any pair is looked at.
TEST(CookieRead, TooManyPairsYieldNone) {
  // Builds n pairs joined by n - 1 separators; pairs(3) is "a=1;a=;a=".
  auto pairs = [](int n) {
    std::string line = "a=1";
    for (int i = 1; i < n; ++i)
      line += ";a=";
    return line;
  };
  EXPECT_EQ(Read({pairs(3000)}).size(), 3000u);
  EXPECT_EQ(Read({pairs(3001)}), Pairs{});
  // Neither field passes the limit by itself; only the sum over both fields does, at 1500 + 1501 =
  // 3001. Filtering by name does not lower the count.
  EXPECT_EQ(Read({pairs(1500), pairs(1500)}).size(), 3000u);
  EXPECT_EQ(Read({pairs(1500), pairs(1501)}), Pairs{});
  EXPECT_EQ(Read({pairs(1500), pairs(1501)}, "a"), Pairs{});
  // 3000 separators make 3001 parts, though only the first holds a pair.
  EXPECT_EQ(Read({"a=1" + std::string(3000, ';')}), Pairs{});  // empty parts count too

  http::Request request;
  // The wanted cookie stands first, but with it the request has 3001 pairs, so it is not found
  // either.
  request.header.Add("Cookie", "VornToken=x;" + pairs(3000));
  EXPECT_FALSE(http::RequestCookie(request, "VornToken"));
}

TEST(CookieRead, FilterKeepsOnlyThatName) {
  EXPECT_EQ(Read({"a=1; b=2; a=3", "a=4"}, "a"), (Pairs{{"a", "1"}, {"a", "3"}, {"a", "4"}}));
}

TEST(CookieRead, RequestCookieFindsTheFirstOfThatName) {
  http::Request request;
  request.header.Add("Cookie", "x=0; VornToken=first; VornToken=second");
  request.header.Add("Cookie", "VornToken=third");
  auto found = http::RequestCookie(request, "VornToken");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value, "first");

  // Names are compared with their case, so "vorntoken" does not find VornToken.
  for (std::string_view missing : {"", "vorntoken", "y"}) {
    auto none = http::RequestCookie(request, missing);
    ASSERT_FALSE(none) << missing;
    EXPECT_EQ(none.error().message, "http: named cookie not present") << missing;
  }
}

TEST(CookieRead, EmptyNameFailsEvenWithAnEmptyNamedPair) {
  http::Request request;
  request.header.Add("Cookie", "=value");
  EXPECT_FALSE(http::RequestCookie(request, ""));
}

// An empty path means that no Path attribute is written.
http::Cookie Named(std::string name, std::string value, std::string path = "") {
  http::Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = std::move(value);
  cookie.path = std::move(path);
  return cookie;
}

http::Cookie WithSameSite(http::SameSite same_site, bool secure) {
  http::Cookie cookie = Named("a", "b");
  cookie.same_site = same_site;
  cookie.secure = secure;
  return cookie;
}

constexpr std::time_t kYear1601 = -11644473600;  // 1601-01-01 00:00:00 UTC

// The time is in seconds since 1970 and may be negative: -86400 is one day before the epoch.
http::Cookie Expiring(std::time_t when) {
  http::Cookie cookie = Named("a", "b");
  cookie.expires = when;
  return cookie;
}

struct WriteCase {
  const char* name;
  http::Cookie cookie;
  std::string want;
};

TEST(CookieWrite, Table) {
  // 2006-01-02 15:04:05 UTC
  const std::time_t when = 1136214245;
  // Only SameSite and Secure are kept from the helper; its name and value are overwritten below.
  http::Cookie full = WithSameSite(http::SameSite::kStrict, true);
  full.name = "VornToken";
  full.value = "abc.def-_";
  full.path = "/";
  full.expires = when;
  full.http_only = true;
  // Values lose the bytes a cookie may not hold: the quote, semicolon, backslash, control byte and
  // high byte all go, which leaves "xyzw". A space or comma stays but puts the value in quotes. A
  // name cannot be repaired like this, so a bad one gives an empty string. The two rows around
  // 1601 sit one second apart to fix the exact border.
  const WriteCase cases[] = {
      {"all attributes in order", full,
       "VornToken=abc.def-_; Path=/; Expires=Mon, 02 Jan 2006 15:04:05 GMT; HttpOnly; Secure; "
       "SameSite=Strict"},
      {"bare pair", Named("a", "b"), "a=b"},
      {"empty value", Named("a", ""), "a="},
      {"space quoted", Named("a", "x y"), "a=\"x y\""},
      {"comma quoted", Named("a", "x,y"), "a=\"x,y\""},
      {"invalid bytes dropped", Named("a", "x\"y;z\\w\x01\xff"), "a=xyzw"},
      {"path sanitized", Named("a", "b", "/x;y"), "a=b; Path=/xy"},
      {"lax", WithSameSite(http::SameSite::kLax, false), "a=b; SameSite=Lax"},
      {"none", WithSameSite(http::SameSite::kNone, true), "a=b; Secure; SameSite=None"},
      {"expiry in 1601 sent", Expiring(kYear1601), "a=b; Expires=Mon, 01 Jan 1601 00:00:00 GMT"},
      {"expiry before 1601 left out", Expiring(kYear1601 - 1), "a=b"},
      {"expiry before the epoch sent", Expiring(-86400),
       "a=b; Expires=Wed, 31 Dec 1969 00:00:00 GMT"},
      {"invalid name not sent", Named("a b", "c"), ""},
      {"empty name not sent", Named("", "c"), ""},
      {"separator in name not sent", Named("a=b", "c"), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http::CookieString(c.cookie), c.want) << c.name;
}

TEST(CookieWrite, SetCookieAddsBesideEarlierOnes) {
  http::ResponseRecorder w;
  w.header().Add("Set-Cookie", "earlier=1");
  http::SetCookie(w, Named("a", "1"));
  // A cookie with an invalid name adds no field, not even an empty one.
  http::SetCookie(w, Named("bad name", "2"));
  http::SetCookie(w, Named("a", "3"));
  auto values = w.header().Values("Set-Cookie");
  // One earlier field plus two valid cookies: the second "a" is added beside the first and does
  // not replace it.
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], "earlier=1");
  EXPECT_EQ(values[1], "a=1");
  EXPECT_EQ(values[2], "a=3");
}

// "x y" and "a,b" are written in quotes, which reading must take off again. Named sets no
// attributes, so the written text is a plain pair that also fits a Cookie field.
TEST(CookieWrite, WrittenCookieReadsBack) {
  for (std::string value : {"plain", "x y", "a,b", "tok.en-_="}) {
    http::Header header;
    std::string line = http::CookieString(Named("n", value));
    header.Add("Cookie", line);
    auto cookies = http::ReadCookies(header);
    // Stops the test here on a wrong count, as cookies[0] below needs an element.
    ASSERT_EQ(cookies.size(), 1u) << line;
    EXPECT_EQ(cookies[0].value, value) << line;
  }
}

}  // namespace
