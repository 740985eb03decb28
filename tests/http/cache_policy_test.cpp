/*
 * Checks that a cache policy answers with the value of the longest prefix set for a path, and with
 * no-cache where no prefix matches.
 */
#include "pkg/http/cache_policy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CachePolicy, LongestPrefixWinsAndTheRestIsNoCache) {
  http::CachePolicy policy;
  EXPECT_EQ(policy.For("css/app.gen.css"), "no-cache");
  policy.Set("img/", "max-age=60");
  policy.Set("img/icons/", "max-age=3600");
  policy.Set("fonts/a.woff2", "max-age=86400");
  policy.Set("img/", "max-age=120");  // set again: replaced
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"img/photo.jpg", "max-age=120"},
      {"img/icons/x.svg", "max-age=3600"},
      {"img", "no-cache"},
      {"imgs/photo.jpg", "no-cache"},
      {"fonts/a.woff2", "max-age=86400"},
      {"fonts/b.woff2", "no-cache"},
      {"css/app.gen.css", "no-cache"},
      {"", "no-cache"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(policy.For(c.path), c.want) << c.path;
  // The empty prefix matches every path, so it takes the place of the no-cache fallback, while
  // img/icons/ still wins by being longer.
  policy.Set("", "max-age=1");
  EXPECT_EQ(policy.For("css/app.gen.css"), "max-age=1");
  EXPECT_EQ(policy.For("img/icons/x.svg"), "max-age=3600");
}

}  // namespace
