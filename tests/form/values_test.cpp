/*
 * Checks how URL-encoded form text becomes an ordered list of name and value pairs, and how values
 * are looked up in it. Parsing has no error result: a malformed pair is dropped and the others are
 * kept.
 */
#include "pkg/form/values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Case {
  std::string name;
  std::string text;
  Pairs want;
};

TEST(ParseURLEncoded, Table) {
  // Splitting comes before decoding, so "%26" ends up as & inside a value and "%2B" stays a plus
  // while a bare plus becomes a space. A semicolon does not separate pairs: "a=1;b=2" is one piece
  // and is dropped whole.
  const Case cases[] = {
      {"plain pairs", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"plus is a space", "q=hello+world", {{"q", "hello world"}}},
      {"escaped plus stays a plus", "q=1%2B1", {{"q", "1+1"}}},
      {"percent escapes, both cases", "x=%C3%a9%20%26", {{"x", "\xC3\xA9 &"}}},
      {"escaped names", "a%5B%5D=1&a+b=2", {{"a[]", "1"}, {"a b", "2"}}},
      {"repeated names keep their order", "a=1&b=x&a=2", {{"a", "1"}, {"b", "x"}, {"a", "2"}}},
      {"empty value", "a=&b=", {{"a", ""}, {"b", ""}}},
      {"field without =", "flag&a=1", {{"flag", ""}, {"a", "1"}}},
      {"empty name", "=v", {{"", "v"}}},
      {"empty pairs skipped", "&&a=1&&", {{"a", "1"}}},
      {"second = belongs to the value", "a=b=c", {{"a", "b=c"}}},
      {"malformed escape drops its pair only", "a=%zz&b=1", {{"b", "1"}}},
      {"percent at the end", "a=1&b=%", {{"a", "1"}}},
      {"percent with one digit", "a=%4&b=2", {{"b", "2"}}},
      {"malformed escape in a name", "%g0=1&c=3", {{"c", "3"}}},
      {"semicolon pairs are dropped", "a=1;b=2&c=3", {{"c", "3"}}},
      {"nothing", "", {}},
      {"NUL escape decodes", "a=%00", {{"a", std::string(1, '\0')}}},
  };
  for (const Case& c : cases) {
    form::Values values = form::ParseURLEncoded(c.text);
    // Copied into a plain vector so that order and repeated names are part of the comparison.
    Pairs got(values.Entries().begin(), values.Entries().end());
    EXPECT_EQ(got, c.want) << c.name << ": " << c.text;
  }
}

TEST(Values, FirstAndAll) {
  form::Values values = form::ParseURLEncoded("tag=a&x=1&tag=b&tag=");
  EXPECT_EQ(values.Get("tag"), "a");
  EXPECT_EQ(values.All("tag"), (std::vector<std::string_view>{"a", "b", ""}));
  // A missing name and an empty value both read as empty text through Get; Has and All tell them
  // apart.
  EXPECT_EQ(values.Get("none"), "");
  EXPECT_TRUE(values.All("none").empty());
  EXPECT_TRUE(values.Has("x"));
  EXPECT_FALSE(values.Has("X"));  // names are compared exactly
}

}  // namespace
