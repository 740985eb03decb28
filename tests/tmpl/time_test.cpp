/*
 * Checks time formatting by Go's layout rules, first with direct calls to FormatTime, then through
 * the methods a template can call on a time value. Both tests walk a table and compare exact text.
 * The instants carry their own offset and zone name, so the expected text can be written out in
 * full.
 */
#include "pkg/tmpl/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pkg/tmpl/template.hpp"
#include "tests/tmpl/fixture.hpp"

namespace {

using fixture::At;

// Go's reference time: Mon Jan 2 15:04:05 MST 2006 (MST is -0700).
const tmpl::Instant kReference = At(1136239445, 0, -7 * 3600, "MST");
// Mon Dec 7 09:05:03.120 2026 in CET (+0100).
const tmpl::Instant kLater = At(1796630703, 120000000, 3600, "CET");

TEST(FormatTime, Layouts) {
  struct Case {
    const char* layout;
    // A reference, so a row can name a shared instant. The rows that call At directly bind a
    // temporary, which brace initialization keeps alive as long as the array.
    const tmpl::Instant& t;
    const char* want;
  };
  // Fraction digits written as 9 drop trailing zeros, and the point too when nothing is left: .120
  // gives .12, and 0 gives nothing. Digits written as 0 keep the width, giving .120. "_2006" is an
  // underscore and a year, not a padded day followed by "006". An empty zone name falls back to
  // the offset: 19800 seconds print as +0530.
  const Case cases[] = {
      {"2006-01-02 15:04:05.999999999 -0700 MST", kReference, "2006-01-02 15:04:05 -0700 MST"},
      {"Mon Jan _2 15:04:05 2006", kReference, "Mon Jan  2 15:04:05 2006"},
      {"Monday, 02-Jan-06 15:04:05 MST", kLater, "Monday, 07-Dec-26 09:05:03 CET"},
      {"January 2, 2006 3:04 PM", kLater, "December 7, 2026 9:05 AM"},
      {"3:4:5 pm", kReference, "3:4:5 pm"},
      {"03:04:05", kLater, "09:05:03"},
      {"1/2/06", kLater, "12/7/26"},
      {"2006-01-02T15:04:05Z07:00", kLater, "2026-12-07T09:05:03+01:00"},
      {"2006-01-02T15:04:05Z07:00", At(0, 0, 0, "UTC"), "1970-01-01T00:00:00Z"},
      {"2006-01-02T15:04:05.000Z0700", kLater, "2026-12-07T09:05:03.120+0100"},
      {"15:04:05.999", kLater, "09:05:03.12"},
      {"15:04:05.999", kReference, "15:04:05"},
      {"15:04:05,000000", kLater, "09:05:03,120000"},
      {"-07 -07:00:00 -070000", kLater, "+01 +01:00:00 +010000"},
      {"MST", At(0, 0, 5 * 3600 + 1800, ""), "+0530"},
      {"002 __2", kLater, "341 341"},
      {"__2", kReference, "  2"},
      {"_2006", kReference, "_2006"},
      {"Jan Janx Month", kReference, "Jan Janx Month"},
      {"no layout words here", kReference, "no layout words here"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tmpl::FormatTime(c.t, c.layout), c.want) << c.layout;
}

TEST(FormatTime, MethodsInTemplates) {
  struct Case {
    const char* input;
    const char* want;
  };
  // Positions in the error texts count columns from 0: in {{.T.Format 1}} the argument stands at
  // 12.
  const Case cases[] = {
      {"{{.T.Format \"2006-01-02\"}}", "2026-12-07"},
      {"{{\"Jan 2\" | .T.Format}}", "Dec 7"},
      {"{{.T.Year}} {{.T.Day}} {{.T.Hour}} {{.T.Minute}} {{.T.Second}} {{.T.YearDay}}",
       "2026 7 9 5 3 341"},
      {"{{.T.Unix}} {{.T.UnixMilli}} {{.T.Nanosecond}}", "1796630703 1796630703120 120000000"},
      {"{{.T.UTC}}", "2026-12-07 08:05:03.12 +0000 UTC"},
      {"{{.T.String}}", "2026-12-07 09:05:03.12 +0100 CET"},
      {"{{if gt .T.Year 2000}}later{{end}}", "later"},
      {"{{.T.Format}}",
       "template: t:1:4: executing \"t\" at <.T.Format>: wrong number of args for Format: want 1 "
       "got 0"},
      {"{{.T.Year 1}}",
       "template: t:1:4: executing \"t\" at <.T.Year>: wrong number of args for Year: want 0 got "
       "1"},
      {"{{.T.Format 1}}", "template: t:1:12: executing \"t\" at <1>: expected string; found 1"},
      {"{{.T.Month}}",
       "template: t:1:4: executing \"t\" at <.T.Month>: can't evaluate field Month in type "
       "time.Time"},
  };
  for (const Case& c : cases) {
    tmpl::Set set("t");
    ASSERT_TRUE(set.Parse(c.input)) << c.input;
    std::string out;
    auto done = set.Execute(out, tmpl::Value(tmpl::Map{{"T", tmpl::Value(kLater)}}));
    // Failed rows expect the error message in the same column as output.
    EXPECT_EQ(done ? out : done.error().message, c.want) << c.input;
  }
}

}  // namespace
