/*
 * Checks the JSON reader, validator and writer against fixed texts. The failure table compares
 * whole messages, byte offset included, and requires parsing and validating to report the same
 * one. The remaining tests read typed values out of a parsed document, write a value built by
 * hand, and parse a text that must be written back byte for byte.
 */
#include "pkg/encoding/json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The message is compared in full, so its wording and its offset are both fixed by the table.
struct Failure {
  std::string text;
  std::string message;
};

TEST(ParseJSONValue, FailuresSayWhere) {
  // Offsets count from zero and point at the offending byte, or one past the end when the text
  // stops early: "[1,]" fails at 3, the bracket itself, while "nul" fails at 3 because it has only
  // three bytes. Of 1001 opening brackets, the one at index 1000 is the first refused for depth.
  const Failure cases[] = {
      {"", "invalid JSON at byte 0: unexpected end of JSON input"},
      {"   ", "invalid JSON at byte 3: unexpected end of JSON input"},
      {"{\"title\": \"x\", }",
       "invalid JSON at byte 15: invalid character '}' looking for "
       "beginning of object key string"},
      {"{\"a\" 1}", "invalid JSON at byte 5: invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}",
       "invalid JSON at byte 7: invalid character '\"' after object key:value pair"},
      {"[1,]", "invalid JSON at byte 3: invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid JSON at byte 3: invalid character '2' after array element"},
      {"{\"a\":tru}",
       "invalid JSON at byte 8: invalid character '}' in literal true (expecting "
       "'e')"},
      {"nul", "invalid JSON at byte 3: unexpected end of JSON input"},
      {"-", "invalid JSON at byte 1: unexpected end of JSON input"},
      {"-x", "invalid JSON at byte 1: invalid character 'x' in numeric literal"},
      {"1.", "invalid JSON at byte 2: unexpected end of JSON input"},
      {"1.e3",
       "invalid JSON at byte 2: invalid character 'e' after decimal point in numeric "
       "literal"},
      {"1e+", "invalid JSON at byte 3: unexpected end of JSON input"},
      {"01", "invalid JSON at byte 1: invalid character '1' after top-level value"},
      {"{} x", "invalid JSON at byte 3: invalid character 'x' after top-level value"},
      {"\"abc", "invalid JSON at byte 4: unexpected end of JSON input"},
      {"\"a\nb\"", "invalid JSON at byte 2: invalid character '\\x0a' in string literal"},
      {"\"\\x\"", "invalid JSON at byte 2: invalid character 'x' in string escape code"},
      {"\"\\u12G4\"",
       "invalid JSON at byte 5: invalid character 'G' in \\u hexadecimal character escape"},
      {"'a'", "invalid JSON at byte 0: invalid character '\\'' looking for beginning of value"},
      {"\xff", "invalid JSON at byte 0: invalid character '\\xff' looking for beginning of value"},
      {std::string(1001, '['), "invalid JSON at byte 1000: exceeded max depth"},
  };
  for (const Failure& c : cases) {
    auto parsed = encoding::ParseJSONValue(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
    // The validator has to give the same message, so a change of wording or position in one
    // routine must reach the other.
    auto validated = encoding::ValidateJSON(c.text);
    ASSERT_FALSE(validated) << c.text;
    EXPECT_EQ(validated.error().message, c.message) << c.text;
  }
}

TEST(ParseJSONValue, ValuesAndTheirKinds) {
  auto doc = encoding::ParseJSONValue(
      R"( {"s": "a\"\\\/\b\f\n\r\tz", "i": -42, "big": 18446744073709551616, "f": 2.5e1,
           "t": true, "n": null, "l": [1, "x", []], "o": {"k": {}}, "s": "again",
           "u": "\u00e9\ud83d\ude00\ud800x"} )");
  ASSERT_TRUE(doc) << doc.error().message;
  const tmpl::Map& map = doc->AsMap();
  EXPECT_EQ(map.find("s")->second.AsString(), "again");  // the last of a repeated key
  EXPECT_EQ(map.find("i")->second.AsInt(), -42);
  // The number is 2 to the 64th, one more than an unsigned 64-bit integer can hold, so it comes
  // back as a float instead of wrapping or failing.
  EXPECT_EQ(map.find("big")->second.kind(), tmpl::Kind::kFloat);
  EXPECT_EQ(map.find("f")->second.AsFloat(), 25.0);
  EXPECT_TRUE(map.find("t")->second.AsBool());
  EXPECT_TRUE(map.find("n")->second.IsNull());
  EXPECT_EQ(map.find("l")->second.AsList().size(), 3u);
  EXPECT_EQ(map.find("o")->second.AsMap().find("k")->second.kind(), tmpl::Kind::kMap);
  EXPECT_EQ(map.find("u")->second.AsString(), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");

  // The escaped "s" above is replaced by its repeat, so its decoding needs a text of its own.
  auto escapes = encoding::ParseJSONValue(R"("a\"\\\/\b\f\n\r\tz")");
  EXPECT_EQ(escapes->AsString(), "a\"\\/\b\f\n\r\tz");
}

TEST(AppendJSONValue, WritesCompactSortedEscaped) {
  tmpl::Map map;
  // Key b goes in before a, so the expected text shows that keys are written sorted by name.
  map.emplace("b", tmpl::Value(tmpl::List{1, 2.5, "<x>", nullptr, true}));
  map.emplace("a", tmpl::Value::HTML("<b>"));
  std::string out;
  ASSERT_TRUE(encoding::AppendJSONValue(out, tmpl::Value(std::move(map))));
  EXPECT_EQ(out, R"({"a":"\u003cb\u003e","b":[1,2.5,"\u003cx\u003e",null,true]})");

  std::string bad;
  // JSON has no spelling for NaN, so the writer has to report failure.
  EXPECT_FALSE(encoding::AppendJSONValue(bad, tmpl::Value(std::nan(""))));
}

TEST(AppendJSONValue, ReadsBackWhatItWrote) {
  const char* text = R"({"a":[1,-2,0.5,"x\u0026y"],"b":{"c":null,"d":false}})";
  auto doc = encoding::ParseJSONValue(text);
  ASSERT_TRUE(doc);
  std::string out;
  ASSERT_TRUE(encoding::AppendJSONValue(out, *doc));
  EXPECT_EQ(out, text);
}

}  // namespace
