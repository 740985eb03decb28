/*
 * Checks how Construct fills a Req from an http::Request: path, parent path, app URL, context,
 * cookies and matched pattern. Most tests build the request by hand and call Construct directly,
 * with the pattern set beforehand; one sends requests through the router to see the pattern and
 * path values a handler gets, and another leaves the pattern empty so that Construct has to find
 * it. The router is process-wide, so each test starts it afresh with InitRouter.
 */
#include "pkg/vorn/request.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pkg/http/recorder.hpp"
#include "pkg/vorn/middleware.hpp"
#include "pkg/vorn/router.hpp"

namespace {

http::Request RequestFor(std::string target, std::string host = "localhost:3000") {
  http::Request request;
  request.method = "GET";
  request.target = target;
  // Without a "?" find gives npos and substr keeps the whole target. Percent escapes are left as
  // they are.
  request.path = target.substr(0, target.find('?'));
  request.host = std::move(host);
  return request;
}

struct ParentCase {
  std::string path;
  std::string parent;
};

TEST(Req, ParentPath) {
  // The parent is cut at the last slash of the whole target, query included, so "/a?next=/b/c"
  // gives "/a?next=/b". A trailing slash counts as an empty last segment, so "/docs/intro/" gives
  // "/docs/intro". Repeated slashes collapse, a missing leading slash is added, and "%2F" stays
  // escaped and doesn't split a segment.
  const ParentCase cases[] = {
      {"/", ""},
      {"/docs", ""},
      {"/docs/intro", "/docs"},
      {"/docs/intro/", "/docs/intro"},
      {"/a//b/c", "/a/b"},
      {"/a/b?x=1", "/a"},
      {"/a?next=/b/c", "/a?next=/b"},
      {"", ""},
      {"//", ""},
      {"a/b", "/a"},
      {"/%2F/x", "/%2F"},
  };
  vorn::InitRouter();
  for (const auto& c : cases) {
    http::Request request = RequestFor(c.path);
    request.pattern = "/";  // as the router would have set it
    vorn::Req req;
    req.Construct(request);
    // Path keeps the query string too, as the row "/a/b?x=1" shows.
    EXPECT_EQ(req.Path, c.path);
    EXPECT_EQ(req.ParentPath, c.parent) << c.path;
  }
}

TEST(Req, AppURLIsSlashAndHostAsSent) {
  vorn::InitRouter();
  const std::pair<std::string, std::string> cases[] = {
      {"localhost:3000", "/localhost:3000"},
      {"Example.COM", "/Example.COM"},
      {"[::1]:8080", "/[::1]:8080"},
      {"", "/"},
  };
  for (const auto& [host, url] : cases) {
    http::Request request = RequestFor("/", host);
    request.pattern = "/{$}";
    vorn::Req req;
    req.Construct(request);
    EXPECT_EQ(req.AppURL, url) << host;
  }
}

TEST(Req, ConstructStartsWithAnEmptyContext) {
  vorn::InitRouter();
  http::Request request = RequestFor("/");
  request.pattern = "/{$}";
  vorn::Req req;
  // The entry is put in before Construct, which must drop it so that a reused Req carries nothing
  // over.
  req.Ctx["stale"] = 1;
  req.Construct(request);
  EXPECT_TRUE(req.Ctx.empty());
  // Req keeps a pointer to the caller's request, not a copy, so the request must outlive it.
  EXPECT_EQ(req.r, &request);
}

TEST(Req, CookieLookup) {
  vorn::InitRouter();
  http::Request request = RequestFor("/");
  request.pattern = "/{$}";
  // The name occurs twice in one header and the first value wins; "late" is found in a second
  // Cookie header. Names are case-sensitive, so "vorntoken" below finds nothing.
  request.header.Add("Cookie", "VornToken=first; other=1; VornToken=second");
  request.header.Add("Cookie", "late=2");
  vorn::Req req;
  req.Construct(request);

  auto first = req.Cookie("VornToken");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "first");
  EXPECT_EQ(*req.Cookie("late"), "2");
  for (std::string_view name : {"", "missing", "vorntoken"}) {
    auto none = req.Cookie(name);
    ASSERT_FALSE(none) << name;
    EXPECT_EQ(none.error().message, "http: named cookie not present");
  }
}

TEST(Req, PatternAndPathValuesFromTheRouter) {
  vorn::InitRouter();
  vorn::ResetMiddlewareForTesting();
  std::string seen_pattern, seen_name;
  auto remember = [&](vorn::Req& req, vorn::Res) {
    seen_pattern = req.Pattern;
    seen_name = std::string(req.PathValue("name"));
  };
  vorn::Route("/{$}", remember);
  vorn::Route("GET /docs/{name}", remember);

  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/", "/{$}", ""},
      {"/docs/intro?x=1", "GET /docs/{name}", "intro"},
      {"/docs/a%20b", "GET /docs/{name}", "a b"},
  };
  for (const auto& [target, pattern, name] : cases) {
    http::Request request = RequestFor(target);
    http::ResponseRecorder w;
    // Reset before each request so that a handler that never ran can't pass on the values of the
    // previous row.
    seen_pattern = seen_name = "unset";
    vorn::Router().ServeHTTP(w, request);
    EXPECT_EQ(seen_pattern, pattern) << target;
    EXPECT_EQ(seen_name, name) << target;
  }
}

TEST(Req, PatternAskedOfTheRouterWhenNotSet) {
  vorn::InitRouter();
  vorn::ResetMiddlewareForTesting();
  vorn::Route("/{$}", [](vorn::Req&, vorn::Res) {});
  http::Request request = RequestFor("/");
  vorn::Req req;
  // The request has no pattern, so Construct gets it by matching the request against the
  // registered routes.
  req.Construct(request);
  EXPECT_EQ(req.Pattern, "/{$}");
}

}  // namespace
