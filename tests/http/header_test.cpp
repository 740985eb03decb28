/*
 * Checks that header names match without regard to case and that repeated values keep the order
 * they were added in.
 */
#include "pkg/http/header.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Header, NamesCompareWithoutCaseAndOrderIsKept) {
  http::Header header;
  header.Add("Set-Cookie", "a=1");
  header.Add("content-type", "text/plain");
  header.Add("set-cookie", "b=2");
  EXPECT_EQ(header.Get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(header.Values("Set-Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  // Set replaces both earlier values, though they were added under different spellings.
  header.Set("SET-COOKIE", "c=3");
  EXPECT_EQ(header.Values("set-cookie"), (std::vector<std::string_view>{"c=3"}));
  header.Del("Content-Type");
  EXPECT_FALSE(header.Has("content-type"));
  EXPECT_EQ(header.Get("missing"), "");
}

}  // namespace
