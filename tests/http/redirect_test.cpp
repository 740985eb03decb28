/*
 * Checks the Location, content type and body that Redirect writes for a request. Each row builds a
 * small request, sends the redirect into a fresh recorder and compares what was sent.
 */
#include "pkg/http/redirect.hpp"

#include <gtest/gtest.h>

#include "pkg/http/recorder.hpp"

namespace {

TEST(Redirect, LocationIsResolvedAgainstTheRequest) {
  struct Case {
    const char* request_path;
    const char* url;
    const char* location;
  };
  // A relative url replaces what follows the last slash of the request path, so "c" from "/a/b"
  // gives "/a/c" but from "/a/b/" gives "/a/b/c". Dot segments are cleaned in the path while the
  // query is kept. CR and LF must come out escaped, or the value could start a header field of its
  // own.
  const Case cases[] = {
      {"/a/b", "/x", "/x"},
      {"/a/b", "c", "/a/c"},
      {"/a/b/", "c", "/a/b/c"},
      {"/a/b", "../c/", "/c/"},
      {"/a/b", "./", "/a/"},
      {"/a/b", "/x/../y?q=1&r", "/y?q=1&r"},
      {"/a", "https://example.com/p?q", "https://example.com/p?q"},
      {"/a", "//example.com/p", "//example.com/p"},
      {"/a", "/bad\r\nSet-Cookie: x", "/bad%0D%0ASet-Cookie:%20x"},
      {"/a", "/caf\xC3\xA9", "/caf%C3%A9"},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.method = "GET";
    req.path = c.request_path;
    http::ResponseRecorder rec;
    http::Redirect(rec, req, c.url, 307);
    EXPECT_EQ(rec.Code(), 307) << c.url;
    EXPECT_EQ(rec.SentHeader().Get("Location"), c.location) << c.url;
  }
}

TEST(Redirect, BodyOnlyForGetWithoutAType) {
  struct Case {
    const char* method;
    const char* preset_type;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "", "text/html; charset=utf-8",
       "<a href=\"/x?a=1&amp;b=2\">Moved Permanently</a>.\n\n"},
      {"HEAD", "", "text/html; charset=utf-8", ""},
      {"POST", "", "", ""},
      {"GET", "application/json", "application/json", ""},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.method = c.method;
    req.path = "/";
    http::ResponseRecorder rec;
    // An empty preset leaves the field unset, because a type that is already there suppresses the
    // link body.
    if (*c.preset_type) rec.header().Set("Content-Type", c.preset_type);
    http::Redirect(rec, req, "/x?a=1&b=2", 301);
    EXPECT_EQ(rec.SentHeader().Get("Content-Type"), c.type) << c.method;
    EXPECT_EQ(rec.Body(), c.body) << c.method;
  }
}

}  // namespace
