/*
 * Checks the JSON text that encoding::Marshal writes and what encoding::Unmarshal accepts, with
 * two record types registered through VORN_TMPL_RECORD. The registered field list, not the struct,
 * decides which members take part, and its order is the order of the written keys. Strings and
 * floats are checked on their own append functions, then whole records are written, read, refused
 * and sent both ways. Unmarshal fills an object that already exists, so several tests set fields
 * beforehand to see which values survive.
 */
#include "pkg/encoding/json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pkg/encoding/time.hpp"

namespace fixture {

struct Inner {
  std::string Name;
  bool On = false;
};

struct Everything {
  std::int64_t Id = 0;
  std::string Text;
  std::vector<std::string> Tags;
  bool Flag = false;
  double Ratio = 0;
  std::uint8_t Small = 0;
  tmpl::Instant When;
  Inner Nested;
  std::vector<std::int64_t> Numbers;
  int NotListed = 0;  // not a record field: never written or read
};

}  // namespace fixture

// The quoted name is the one that error messages put before the field, as in
// "fixture.Everything.Id".
VORN_TMPL_RECORD(fixture::Inner, "fixture.Inner", Name, On)
VORN_TMPL_RECORD(fixture::Everything, "fixture.Everything", Id, Text, Tags, Flag, Ratio, Small,
                 When, Nested, Numbers)

namespace {

using fixture::Everything;

std::string Quoted(std::string_view s) {
  std::string out;
  encoding::AppendJSONString(out, s);
  return out;
}

struct StringCase {
  const char* name;
  std::string in;
  std::string out;
};

// Malformed UTF-8 gives one U+FFFD (ef bf bd) for each bad byte, not one for each broken sequence:
// the cut-off e2 82 becomes two, the surrogate ed a0 80 three. The control byte case passes its
// length, 4, because its first byte is NUL and a plain C string would end there. DEL (7f) stays as
// it is.
TEST(JSONString, Escapes) {
  const StringCase cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other control bytes", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"html bytes", "<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"line and paragraph separators", "\u2028\u2029", R"("\u2028\u2029")"},
      {"valid utf-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"lone continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
      {"truncated sequence", "a\xe2\x82", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {"overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate half", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Quoted(c.in), c.out) << c.name;
}

// The time is held in UTC and the offset only shifts how it is written: 13:05:09.5 with 3600
// seconds reads 14:05:09.5+01:00.
tmpl::Instant Example() {
  using namespace std::chrono;
  tmpl::Instant t;
  t.time = sys_days(2025y / March / 2) + 13h + 5min + 9s + 500ms;
  t.offset_seconds = 3600;
  return t;
}

// Small shows that a one-byte integer is written as the number 255, not as a character. Numbers
// stays empty and must come out as null, not [].
TEST(JSONMarshal, FieldOrderAndForms) {
  Everything e;
  e.Id = -42;
  e.Text = "x<y";
  e.Tags = {"Guest", "Everyone"};
  e.Flag = true;
  e.Ratio = 0.25;
  e.Small = 255;
  e.When = Example();
  e.Nested = {"in", true};
  e.NotListed = 9;
  auto json = encoding::Marshal(e);
  ASSERT_TRUE(json) << json.error().message;
  EXPECT_EQ(*json, R"({"Id":-42,"Text":"x\u003cy","Tags":["Guest","Everyone"],"Flag":true,)"
                   R"("Ratio":0.25,"Small":255,"When":"2025-03-02T14:05:09.5+01:00",)"
                   R"("Nested":{"Name":"in","On":true},"Numbers":null})");
}

// Plain digits are used from 0.000001 up to 1e20; 1e-7 and 1e21 switch to an exponent, which has
// no leading zero.
TEST(JSONMarshal, Floats) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{0, "0"},
                        {1, "1"},
                        {-2.5, "-2.5"},
                        {0.1, "0.1"},
                        {1e20, "100000000000000000000"},
                        {1e21, "1e+21"},
                        {1e-7, "1e-7"},
                        {1.5e-10, "1.5e-10"},
                        {0.000001, "0.000001"}};
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(encoding::detail::AppendFloat(out, c.value));
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  // JSON has no form for NaN, so the append reports failure.
  EXPECT_FALSE(encoding::detail::AppendFloat(out, std::nan("")));
}

// "id":8 follows "Id":7, so a match that ignored case would leave 8. Tags must replace "old", not
// append to it, and the absent Text keeps its value.
TEST(JSONUnmarshal, ReadsMembersByExactKey) {
  Everything e;
  e.Text = "kept";
  e.Tags = {"old"};
  auto read = encoding::Unmarshal(
      R"({"Id":7,"id":8,"Unknown":{"deep":[1,2]},"Tags":["a","b"],"Flag":true,"Ratio":3,)"
      R"("When":"2025-03-02T14:05:09.5+01:00","Nested":{"Name":"n"},"Numbers":[1,-2],)"
      R"("NotListed":5})",
      e);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(e.Id, 7);
  EXPECT_EQ(e.Text, "kept");
  EXPECT_EQ(e.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(e.Flag);
  EXPECT_EQ(e.Ratio, 3.0);
  EXPECT_EQ(e.When.time, Example().time);
  EXPECT_EQ(e.When.offset_seconds, 3600);
  EXPECT_EQ(e.Nested.Name, "n");
  EXPECT_EQ(e.Numbers, (std::vector<std::int64_t>{1, -2}));
  EXPECT_EQ(e.NotListed, 0);
}

TEST(JSONUnmarshal, NullLeavesFieldsExceptLists) {
  Everything e;
  e.Id = 3;
  e.Text = "kept";
  e.Tags = {"x"};
  ASSERT_TRUE(encoding::Unmarshal(R"({"Id":null,"Text":null,"Tags":null,"Nested":null})", e));
  EXPECT_EQ(e.Id, 3);
  EXPECT_EQ(e.Text, "kept");
  EXPECT_TRUE(e.Tags.empty());

  // A list is emptied only by a null under its own key; a null or empty document leaves it alone.
  e.Tags = {"x"};
  for (const char* nothing : {"null", "{}", " null ", "{ }"}) {
    ASSERT_TRUE(encoding::Unmarshal(nothing, e)) << nothing;
    EXPECT_EQ(e.Tags, std::vector<std::string>{"x"}) << nothing;
  }
}

// Integers must be written without fraction or exponent, so 1e3 is refused although it is whole.
// 9223372036854775808 and 256 are each one past the top of their field's range.
TEST(JSONUnmarshal, Failures) {
  const char* cases[] = {
      "",
      "{",
      "not json",
      "[1,2]",
      "\"text\"",
      "42",
      R"({"Id":"7"})",
      R"({"Id":1.5})",
      R"({"Id":1e3})",
      R"({"Id":9223372036854775808})",
      R"({"Id":-9223372036854775809})",
      R"({"Small":256})",
      R"({"Small":-1})",
      R"({"Text":5})",
      R"({"Tags":"Guest"})",
      R"({"Tags":["a",1]})",
      R"({"Flag":"true"})",
      R"({"Ratio":"1"})",
      R"({"When":"yesterday"})",
      R"({"When":12})",
      R"({"Nested":[]})",
      R"({"Id":1} trailing)",
  };
  for (const char* text : cases) {
    Everything e;
    EXPECT_FALSE(encoding::Unmarshal(text, e)) << text;
  }
}

TEST(JSONUnmarshal, MessagesNameTheField) {
  Everything e;
  auto read = encoding::Unmarshal(R"({"Id":"7"})", e);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message,
            "json: cannot unmarshal string into fixture.Everything.Id of type signed integer");
  read = encoding::Unmarshal(R"({"Id":1.5})", e);
  EXPECT_EQ(read.error().message,
            "json: cannot unmarshal number 1.5 into fixture.Everything.Id of type signed integer");
}

// Going through a double would round 9223372036854775807 up to 9223372036854775808, which no
// longer fits.
TEST(JSONUnmarshal, LimitsOfSignedSixtyFourBits) {
  Everything e;
  ASSERT_TRUE(encoding::Unmarshal(R"({"Id":9223372036854775807})", e));
  EXPECT_EQ(e.Id, INT64_MAX);
  ASSERT_TRUE(encoding::Unmarshal(R"({"Id":-9223372036854775808})", e));
  EXPECT_EQ(e.Id, INT64_MIN);
}

TEST(JSON, RoundTrip) {
  Everything e;
  e.Id = 12;
  e.Text = "\"quoted\" <tag> & \u2028 caf\xc3\xa9";
  e.Tags = {"a", "", "c d"};
  e.Ratio = 0.1;
  e.When = Example();
  e.Numbers = {INT64_MIN, 0, INT64_MAX};
  auto json = encoding::Marshal(e);
  ASSERT_TRUE(json);
  Everything back;
  ASSERT_TRUE(encoding::Unmarshal(*json, back)) << *json;
  EXPECT_EQ(back.Id, e.Id);
  EXPECT_EQ(back.Text, e.Text);
  EXPECT_EQ(back.Tags, e.Tags);
  EXPECT_EQ(back.Ratio, e.Ratio);
  EXPECT_EQ(back.When.time, e.When.time);
  EXPECT_EQ(back.Numbers, e.Numbers);
  // Comparing the texts also covers what the lines above leave out: Flag, Small, Nested and the
  // offset of When.
  EXPECT_EQ(*encoding::Marshal(back), *json);
}

}  // namespace
