/*
 * Pins how instants become RFC 3339 text and how such text is read back. An instant holds a UTC
 * time in nanoseconds, an offset in seconds and a zone name; formatting shifts the time by the
 * offset and parsing undoes that shift. The tests that depend on the process's local zone set it
 * through ScopedZone before they call the code.
 */
#include "pkg/encoding/time.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/encoding/zone.hpp"

namespace {

using namespace std::chrono;

// The offset is in seconds east of UTC and does not move the stored time: 13:00 UTC with 3600 is
// still 13:00 UTC, but is written as 14:00+01:00.
tmpl::Instant At(sys_days day, nanoseconds since_midnight_utc, int offset, std::string zone = "") {
  tmpl::Instant t;
  t.time = time_point_cast<nanoseconds>(sys_time<nanoseconds>(day) + since_midnight_utc);
  t.offset_seconds = offset;
  t.zone = std::move(zone);
  return t;
}

struct FormatCase {
  const char* name;
  tmpl::Instant instant;
  std::string text;
};

TEST(RFC3339, Format) {
  const sys_days day = 2025y / March / 2;
  // In the last case 02:00 UTC less five and a half hours is 20:30 on the day before, so the date
  // has to be taken after the shift.
  const FormatCase cases[] = {
      {"half second in +01:00", At(day, 13h + 5min + 9s + 500ms, 3600),
       "2025-03-02T14:05:09.5+01:00"},
      {"no fraction", At(day, 13h + 5min + 9s, 3600), "2025-03-02T14:05:09+01:00"},
      {"zero offset is Z", At(day, 13h, 0, "UTC"), "2025-03-02T13:00:00Z"},
      {"nanoseconds kept", At(day, 1ns, 0), "2025-03-02T00:00:00.000000001Z"},
      {"trailing zeros trimmed", At(day, 120ms, 0), "2025-03-02T00:00:00.12Z"},
      {"negative offset crosses the day", At(day, 2h, -5 * 3600 - 30 * 60),
       "2025-03-01T20:30:00-05:30"},
  };
  for (const auto& c : cases) {
    auto text = encoding::FormatRFC3339(c.instant);
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(*text, c.text) << c.name;
  }
}

TEST(RFC3339, ParseRoundTrips) {
  // Each text is in the form the formatter writes, with no trailing zeros in the fraction and Z
  // for a zero offset; ".500" would come back as ".5" and fail the comparison.
  for (std::string text : {"2025-03-02T14:05:09.5+01:00", "2025-03-02T14:05:09Z",
                           "1999-12-31T23:59:59.123456789-08:00", "2024-02-29T00:00:00+14:00"}) {
    auto instant = encoding::ParseRFC3339(text);
    ASSERT_TRUE(instant) << text << ": " << instant.error().message;
    EXPECT_EQ(*encoding::FormatRFC3339(*instant), text);
  }
}

TEST(RFC3339, ParseGivesTheInstant) {
  // Both texts name one moment, 13:05:09.5 UTC, so the times are equal although the offsets
  // differ.
  auto a = encoding::ParseRFC3339("2025-03-02T14:05:09.5+01:00");
  auto b = encoding::ParseRFC3339("2025-03-02T13:05:09.500Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->time, b->time);
  EXPECT_EQ(a->offset_seconds, 3600);
  EXPECT_EQ(b->zone, "UTC");
  // Ten fraction digits are accepted, but the instant keeps nine, since it counts whole
  // nanoseconds. The remainder by one second leaves just the fraction.
  EXPECT_EQ(encoding::ParseRFC3339("2025-01-01T00:00:00.1234567891Z")->time.time_since_epoch() % 1s,
            123456789ns);
}

TEST(RFC3339, ParseRejects) {
  // T and Z must be upper case, an offset needs its colon and both minute digits, and the day must
  // exist: 2025 is no leap year, so February 29 fails. A leap second, :60, is refused too.
  for (std::string text : {
           "",
           "2025-03-02",
           "2025-03-02 14:05:09Z",
           "2025-03-02t14:05:09Z",
           "2025-03-02T14:05:09",
           "2025-03-02T14:05:09z",
           "2025-03-02T14:05:09.Z",
           "2025-03-02T14:05:09+0100",
           "2025-03-02T14:05:09+01",
           "2025-03-02T14:05:09+24:00",
           "2025-03-02T14:05:09+01:60",
           "2025-13-02T14:05:09Z",
           "2025-02-29T14:05:09Z",
           "2025-03-00T14:05:09Z",
           "2025-03-02T24:00:00Z",
           "2025-03-02T14:60:09Z",
           "2025-03-02T14:05:60Z",
           "25-03-02T14:05:09Z",
           "2025-03-02T14:05:09Zjunk",
           "\"2025-03-02T14:05:09Z\"",
           "0001-01-01T00:00:00Z",  // outside what an instant holds (years 1678 to 2262)
           "9999-12-31T23:59:59Z",
       }) {
    EXPECT_FALSE(encoding::ParseRFC3339(text)) << text;
  }
}

TEST(RFC3339, LocalZoneNameOnMatchingOffset) {
  // POSIX zone strings count west as positive, so CET-1 is UTC+01:00. Summer time runs from the
  // last Sunday of March to the last Sunday of October.
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  auto winter = encoding::ParseRFC3339("2025-01-10T12:00:00+01:00");
  auto summer = encoding::ParseRFC3339("2025-07-10T12:00:00+02:00");
  // The local offset in July is +02:00, so +01:00 does not match and gets no name, although it is
  // the local offset in winter.
  auto foreign = encoding::ParseRFC3339("2025-07-10T12:00:00+01:00");
  ASSERT_TRUE(winter && summer && foreign);
  EXPECT_EQ(winter->zone, "CET");
  EXPECT_EQ(summer->zone, "CEST");
  EXPECT_EQ(foreign->zone, "");
}

TEST(RFC3339, LocalNowUsesTheLocalOffset) {
  ScopedZone zone("XYZ+03:30");  // UTC-03:30 all year
  tmpl::Instant now = encoding::LocalNow();
  EXPECT_EQ(now.offset_seconds, -(3 * 3600 + 30 * 60));
  std::string text = *encoding::FormatRFC3339(now);
  // The date and time change with each run, so only the last six characters, the offset, can be
  // compared.
  EXPECT_EQ(text.substr(text.size() - 6), "-03:30");
}

}  // namespace
