/*
 * Tests the mux at three levels: which patterns it accepts, what it selects for a request, and
 * what it writes when serving one. Selections are turned into a line of text so that tables of
 * requests can be compared with expected strings. The table tests share a fixture whose mux is
 * filled and frozen before each test, while the registration tests build their own.
 */
#include "pkg/http/mux.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/http/recorder.hpp"
#include "tests/http/mux_request.hpp"

namespace {

using mux_test::MakeRequest;
using mux_test::Nop;

// Prints a selection in one line: the pattern with its values, or the mux's own answer.
std::string Describe(const http::Selection& s) {
  using Answer = http::Selection::Answer;
  // The form depends on the kind of answer: a handler gives its pattern and values, such as
  // "/a/{x}/c x=z", and a redirect its status and target, such as "301 /tree/".
  switch (s.answer) {
    case Answer::kHandler: {
      std::string out = s.pattern;
      for (const auto& [name, value] : s.path_values)
        out += " " + name + "=" + value;
      return out;
    }
    case Answer::kRedirect:
      return std::to_string(s.status) + " " + s.location;
    case Answer::kMethodNotAllowed:
      return "405 " + s.allow;
    case Answer::kNotFound:
      return "404";
    case Answer::kBadRequest:
      return "400";
  }
  // Reached only with a value outside the cases above.
  return "?";
}

// Holds a frozen mux with overlapping patterns: with and without method or host, exact paths,
// subtrees and wildcards. googletest builds a new fixture for each test, so no test sees another's
// changes. Adding a pattern here can change the expected answers in the tables below, including
// the methods listed in a 405.
class MuxSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* pattern : {
             "GET /app/pub/",
             "/{$}",
             "GET /items/{id}",
             "DELETE /items/{id}",
             "POST /items/",
             "GET /items/special",
             "/files/{path...}",
             "/tree/",
             "/exact/{$}",
             "/deep/er/still/{$}",
             "GET /users/{id}/posts/{post}",
             "HEAD /head-only",
             "example.com/",
             "example.com/items/{id}",
             "/a/{x}/c",
             "/a/b/c",
         }) {
      auto added = mux_.Handle(pattern, Nop());
      // The message after the check is built only when it fails, so error() is not called on a
      // result that holds a value.
      ASSERT_TRUE(added.has_value()) << pattern << ": " << added.error().message;
    }
    mux_.Freeze();
  }

  http::Mux mux_;
};

TEST_F(MuxSelect, RequestsToAnswers) {
  // The want field is in the form Describe gives.
  struct Case {
    const char* method;
    const char* host;
    const char* target;
    const char* want;
  };
  // A few rows show the rules best. PATCH /items/42 lists POST because the subtree POST /items/
  // covers that path, and HEAD because GET patterns also serve it. GET /items/ gives 405, since
  // {id} does not match an empty segment and the subtree takes POST. POST /app/pub is not
  // redirected, as the subtree behind it takes no POST. In /items/a%2Fb the escaped slash does not
  // split the segment, yet the value arrives as a/b.
  const Case cases[] = {
      // Exact root and subtrees.
      {"GET", "localhost:3000", "/", "/{$}"},
      {"POST", "localhost", "/", "/{$}"},
      {"GET", "localhost", "/nothing", "404"},
      {"GET", "localhost", "/app/pub/", "GET /app/pub/"},
      {"GET", "localhost", "/app/pub/css/app.gen.css", "GET /app/pub/"},
      {"HEAD", "localhost", "/app/pub/x", "GET /app/pub/"},
      {"POST", "localhost", "/app/pub/x", "405 GET, HEAD"},
      {"GET", "localhost", "/app/pub", "301 /app/pub/"},
      {"GET", "localhost", "/app/pub?v=1", "301 /app/pub/?v=1"},
      {"POST", "localhost", "/app/pub", "405 GET, HEAD"},
      {"GET", "localhost", "/tree", "301 /tree/"},
      {"PUT", "localhost", "/tree", "308 /tree/"},
      {"GET", "localhost", "/tree/deep/er", "/tree/"},
      // Wildcards.
      {"GET", "localhost", "/items/42", "GET /items/{id} id=42"},
      {"HEAD", "localhost", "/items/42", "GET /items/{id} id=42"},
      {"DELETE", "localhost", "/items/42", "DELETE /items/{id} id=42"},
      {"PATCH", "localhost", "/items/42", "405 DELETE, GET, HEAD, POST"},
      {"GET", "localhost", "/items/special", "GET /items/special"},
      {"POST", "localhost", "/items/special", "POST /items/"},
      {"POST", "localhost", "/items/new/thing", "POST /items/"},
      {"GET", "localhost", "/items/a%2Fb", "GET /items/{id} id=a/b"},
      {"GET", "localhost", "/items/caf%C3%A9", "GET /items/{id} id=caf\xC3\xA9"},
      {"GET", "localhost", "/items/", "405 POST"},
      {"GET", "localhost", "/users/7/posts/9", "GET /users/{id}/posts/{post} id=7 post=9"},
      {"GET", "localhost", "/files/", "/files/{path...} path="},
      {"GET", "localhost", "/files/a/b%20c/d", "/files/{path...} path=a/b c/d"},
      {"GET", "localhost", "/files", "301 /files/"},
      {"GET", "localhost", "/exact/", "/exact/{$}"},
      {"GET", "localhost", "/exact/more", "404"},
      {"GET", "localhost", "/exact", "301 /exact/"},
      {"GET", "localhost", "/deep/er/still", "301 /deep/er/still/"},
      {"GET", "localhost", "/deep/er/still/", "/deep/er/still/{$}"},
      {"HEAD", "localhost", "/head-only", "HEAD /head-only"},
      {"GET", "localhost", "/head-only", "405 HEAD"},
      // Most specific wins.
      {"GET", "localhost", "/a/b/c", "/a/b/c"},
      {"GET", "localhost", "/a/z/c", "/a/{x}/c x=z"},
      {"GET", "localhost", "/a/b/z", "404"},
      // Hosts: the port is stripped and a host pattern beats one without.
      {"GET", "example.com", "/", "example.com/"},
      {"GET", "EXAMPLE.com:8080", "/anything", "example.com/"},
      {"GET", "example.com", "/items/5", "example.com/items/{id} id=5"},
      {"GET", "example.com", "/app/pub/x", "example.com/"},
      {"GET", "other.com", "/items/5", "GET /items/{id} id=5"},
      {"GET", "", "/items/5", "GET /items/{id} id=5"},
      // Cleaning: redirects to the clean path keep the query; 308 for other methods.
      {"GET", "localhost", "//app/pub/x", "301 /app/pub/x"},
      {"GET", "localhost", "/app/pub/../pub/./x?y=1", "301 /app/pub/x?y=1"},
      {"POST", "localhost", "/items/../items/new/", "308 /items/new/"},
      {"GET", "localhost", "/nothing/..", "301 /"},
      {"GET", "localhost", "/nothing//", "301 /nothing/"},
      {"GET", "localhost", "/x/%2e%2e/y", "404"},  // escapes are not path syntax
      {"GET", "localhost", "", "301 /"},
      {"OPTIONS", "localhost", "*", "400"},
  };
  for (const Case& c : cases) {
    // A new request for each row, so nothing carries over from the row before.
    http::Request req = MakeRequest(c.method, c.host, c.target);
    EXPECT_EQ(Describe(mux_.Select(req)), c.want) << c.method << " " << c.host << c.target;
  }
}

// A backslash in a redirect's path would be read by browsers as "/": "/\evil.com" as the
// host evil.com. It goes out escaped; the query is left as it came.
TEST_F(MuxSelect, RedirectsEscapeBackslashes) {
  struct Case {
    const char* method;
    const char* target;
    const char* want;
  };
  // A doubled backslash in these literals is one character. In the first row cleaning drops the
  // "." segment and leaves a slash, a backslash and evil.com; the backslash then becomes %5C. The
  // HEAD row keeps the one in its query as it is.
  const Case cases[] = {
      {"GET", "/./\\evil.com", "301 /%5Cevil.com"},
      {"GET", "//\\evil.com", "301 /%5Cevil.com"},
      {"GET", "/x/../\\\\evil.com/", "301 /%5C%5Cevil.com/"},
      {"HEAD", "/./\\/evil.com?a=\\b", "301 /%5C/evil.com?a=\\b"},
      {"POST", "/a/./b\\c", "308 /a/b%5Cc"},
  };
  for (const Case& c : cases) {
    http::Request req = MakeRequest(c.method, "localhost", c.target);
    EXPECT_EQ(Describe(mux_.Select(req)), c.want) << c.target;
  }
  // Goes through ServeHTTP as well, to check that the escaped form is what ends up in the Location
  // header.
  http::ResponseRecorder rec;
  http::Request req = MakeRequest("GET", "localhost", "/./\\evil.com");
  mux_.ServeHTTP(rec, req);
  EXPECT_EQ(rec.SentHeader().Get("Location"), "/%5Cevil.com");
}

TEST_F(MuxSelect, ServeHTTPRunsTheHandlerWithPatternAndValues) {
  // A mux of its own, because the fixture's is frozen and would refuse the pattern.
  http::Mux mux;
  std::string seen;
  ASSERT_TRUE(mux.Handle("GET /u/{name}/{rest...}",
                         [&](http::ResponseWriter& w, http::Request& r) {
                           // The name that is not in the pattern gives an empty value, so the
                           // expected string ends with a bar. The rest wildcard takes several
                           // segments, here a/b.
                           seen = r.pattern + "|" + std::string(r.PathValue("name")) + "|" +
                                  std::string(r.PathValue("rest")) + "|" +
                                  std::string(r.PathValue("missing"));
                           w.Write("ok");
                         })
                  .has_value());
  http::ResponseRecorder rec;
  http::Request req = MakeRequest("GET", "h", "/u/ann/a/b");
  mux.ServeHTTP(rec, req);
  EXPECT_EQ(seen, "GET /u/{name}/{rest...}|ann|a/b|");
  EXPECT_EQ(rec.Body(), "ok");
}

// Covers the answers the mux writes itself, without a handler. A GET redirect carries a short HTML
// link, the HEAD one has the same type but no body, and the POST one has neither type nor body.
TEST_F(MuxSelect, OwnAnswers) {
  struct Case {
    const char* method;
    const char* target;
    int code;
    const char* type;
    const char* body;
    const char* header;  // "Name: value" that must be present, or ""
  };
  const Case cases[] = {
      {"GET", "/nothing", 404, "text/plain; charset=utf-8", "404 page not found\n", ""},
      {"POST", "/app/pub/x", 405, "text/plain; charset=utf-8", "Method Not Allowed\n",
       "Allow: GET, HEAD"},
      {"GET", "/tree?q=1", 301, "text/html; charset=utf-8",
       "<a href=\"/tree/?q=1\">Moved Permanently</a>.\n\n", "Location: /tree/?q=1"},
      {"HEAD", "/tree", 301, "text/html; charset=utf-8", "", "Location: /tree/"},
      {"POST", "/tree", 308, "", "", "Location: /tree/"},
  };
  for (const Case& c : cases) {
    http::ResponseRecorder rec;
    http::Request req = MakeRequest(c.method, "localhost", c.target);
    mux_.ServeHTTP(rec, req);
    EXPECT_EQ(rec.Code(), c.code) << c.method << " " << c.target;
    EXPECT_EQ(rec.SentHeader().Get("Content-Type"), c.type) << c.target;
    EXPECT_EQ(rec.Body(), c.body) << c.target;
    // No handler pattern was chosen, so the request's pattern stays empty, even for a redirect
    // towards a registered subtree.
    EXPECT_TRUE(req.pattern.empty());
    if (c.code >= 400) {
      EXPECT_EQ(rec.SentHeader().Get("X-Content-Type-Options"), "nosniff");
    }
    std::string_view header = c.header;
    if (!header.empty()) {
      // Splits the expectation at the first colon and space: "Allow: GET, HEAD" becomes the name
      // Allow and the value "GET, HEAD".
      size_t colon = header.find(": ");
      EXPECT_EQ(rec.SentHeader().Get(header.substr(0, colon)), header.substr(colon + 2))
          << c.target;
    }
  }
}

TEST(MuxHandle, ConflictsAreRefusedNamingBothPatterns) {
  struct Case {
    const char* first;
    const char* second;
    const char* message;  // empty: both accepted
  };
  // Two patterns conflict when they overlap and neither is more specific. /a/{x} and /{y}/b both
  // match /a/b, yet each also matches paths the other does not. GET /x and HEAD /x go together
  // because the HEAD pattern is the narrower one, and so do /{$} and /, where the first matches
  // just the root.
  const Case cases[] = {
      {"GET /", "/index.html",
       "pattern \"/index.html\" conflicts with pattern \"GET /\": /index.html matches more "
       "methods than GET /, but has a more specific path pattern"},
      {"/a/{x}", "/{y}/b", "pattern \"/{y}/b\" conflicts with pattern \"/a/{x}\": "},
      {"/x", "/x", "pattern \"/x\" conflicts with pattern \"/x\": /x matches the same requests"},
      {"/x/{a}", "/x/{b}", "matches the same requests"},
      {"/a/", "/a/{rest...}", "matches the same requests"},
      {"GET /a/", "/a/b", "conflicts"},
      {"/images/", "/images/thumbnails/", ""},
      {"GET /", "POST /", ""},
      {"GET /x", "HEAD /x", ""},
      {"example.com/x", "/x", ""},
      {"/{$}", "/", ""},
      {"/a/{x}", "/a/{$}", ""},
  };
  for (const Case& c : cases) {
    // A new mux for each pair, so patterns from earlier rows cannot cause a conflict.
    http::Mux mux;
    ASSERT_TRUE(mux.Handle(c.first, Nop()).has_value()) << c.first;
    auto second = mux.Handle(c.second, Nop());
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(second.has_value())
          << c.first << " + " << c.second << ": " << second.error().message;
    } else {
      ASSERT_FALSE(second.has_value()) << c.first << " + " << c.second;
      // Looks for the text anywhere in the message, so a row may give just the part that matters,
      // such as "conflicts".
      EXPECT_NE(second.error().message.find(c.message), std::string::npos)
          << second.error().message;
    }
  }
}

TEST(MuxHandle, RefusesBadInputAndLateRegistration) {
  http::Mux mux;
  EXPECT_EQ(mux.Handle("", Nop()).error().message, "http: invalid pattern");
  EXPECT_EQ(mux.Handle("/x", nullptr).error().message, "http: nil handler");
  // Offset 1 is the opening brace, counted from zero after the slash.
  EXPECT_EQ(mux.Handle("/{x", Nop()).error().message,
            "parsing \"/{x\": at offset 1: bad wildcard segment (must end with '}')");
  ASSERT_TRUE(mux.Handle("/ok", Nop()).has_value());
  mux.Freeze();
  auto late = mux.Handle("/late", Nop());
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().message.find("registrations are closed once serving started"),
            std::string::npos);
  http::Request req = MakeRequest("GET", "h", "/late");
  // The refused pattern left nothing behind: its path is still not found.
  EXPECT_EQ(Describe(mux.Select(req)), "404");
}

// Brackets go only together with a port: "[::1]:80" gives "::1", while "[::1]" stays as it is. A
// bare "::1" is also kept whole, so its last colon is not taken for the start of a port.
TEST(StripHostPort, Table) {
  EXPECT_EQ(http::StripHostPort("example.com"), "example.com");
  EXPECT_EQ(http::StripHostPort("example.com:8080"), "example.com");
  EXPECT_EQ(http::StripHostPort("[::1]:80"), "::1");
  EXPECT_EQ(http::StripHostPort("[::1]"), "[::1]");
  EXPECT_EQ(http::StripHostPort("::1"), "::1");
  EXPECT_EQ(http::StripHostPort(""), "");
}

}  // namespace
