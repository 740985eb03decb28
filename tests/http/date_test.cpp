/*
 * Pins HTTP date formatting and parsing to fixed pairs of text and Unix seconds: formatting gives
 * one layout, while parsing reads three and returns a result holding either the time or an error.
 */
#include "pkg/http/date.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::time_t kNov6_1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HTTPDate, FormatsIMFFixdate) {
  EXPECT_EQ(http::FormatHTTPDate(kNov6_1994), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http::FormatHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http::FormatHTTPDate(1136214245), "Mon, 02 Jan 2006 15:04:05 GMT");
}

TEST(HTTPDate, ParsesTheThreeForms) {
  struct Case {
    const char* text;
    std::time_t want;
  };
  // The weekday name is not checked against the date: 16 November 1994 was a Wednesday, yet "Sun
  // Nov 16" parses, to ten days after the first constant.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6_1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6_1994},
      {"Sun Nov  6 08:49:37 1994", kNov6_1994},
      {"Sun Nov 16 08:49:37 1994", kNov6_1994 + 10 * 86400},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Sunday, 01-Jan-68 00:00:00 GMT", 3092601600},  // two-digit years below 69 are 20xx
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
  };
  for (const Case& c : cases) {
    auto parsed = http::ParseHTTPDate(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.want) << c.text;
  }
}

TEST(HTTPDate, RefusesMalformedDates) {
  // Widths are strict, so a one-digit day needs its zero or padding blank, and days follow the
  // calendar: 1900 was no leap year and has no 29 February.
  for (const char* text : {
           "",
           "Sun, 06 Nov 1994 08:49:37 UTC",
           "Sun, 6 Nov 1994 08:49:37 GMT",
           "Sun, 06 Nov 1994 08:49:37 GMT ",
           "Sun, 06 Foo 1994 08:49:37 GMT",
           "Sun, 31 Nov 1994 08:49:37 GMT",
           "Mon, 29 Feb 1900 00:00:00 GMT",
           "Sun, 06 Nov 1994 24:00:00 GMT",
           "Sun Nov 6 08:49:37 1994",
           "1994-11-06T08:49:37Z",
       }) {
    EXPECT_FALSE(http::ParseHTTPDate(text).has_value()) << text;
  }
}

}  // namespace
