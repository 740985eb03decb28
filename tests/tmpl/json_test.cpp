#include "pkg/tmpl/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tmpl {
namespace {

TEST(AppendJSONString, WritesGoEncodingJSONForm) {
  struct Case {
    std::string name;
    std::string in;
    std::string escaped;   // InvalidUTF8::kEscape
    std::string replaced;  // InvalidUTF8::kReplacementChar
  };
  // Each undecodable byte gets its own replacement: the cut-off E2 82 yields two and the surrogate
  // ED A0 80 yields three. The control-character row gives its length, 4, because the string
  // starts with a NUL that would otherwise end it.
  const Case cases[] = {
      {"plain", "abc 123", "\"abc 123\"", "\"abc 123\""},
      {"empty", "", "\"\"", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"named controls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\"\\b\\f\\n\\r\\t\""},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"",
       "\"\\u0000\\u0001\\u001f\x7f\""},
      {"HTML specials", "<a href='x'>&</a>", "\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\"",
       "\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\""},
      {"line separators", "a\u2028b\u2029c", "\"a\\u2028b\\u2029c\"", "\"a\\u2028b\\u2029c\""},
      {"valid multi-byte kept", "é€😀", "\"é€😀\"", "\"é€😀\""},
      {"lone continuation byte", "a\x80z", "\"a\\ufffdz\"", "\"a\xef\xbf\xbdz\""},
      {"truncated sequence at the end", "a\xe2\x82", "\"a\\ufffd\\ufffd\"",
       "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate half", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    // The existing text must survive, which shows that the function appends rather than
    // overwrites.
    std::string escaped = "prefix:";
    AppendJSONString(escaped, c.in);
    EXPECT_EQ(escaped, "prefix:" + c.escaped) << c.name;
    std::string replaced;
    AppendJSONString(replaced, c.in, InvalidUTF8::kReplacementChar);
    EXPECT_EQ(replaced, c.replaced) << c.name;
  }
}

}  // namespace
}  // namespace tmpl
