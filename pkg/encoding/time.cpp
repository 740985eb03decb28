/*
 * Converts instants to RFC 3339 text and back. Formatting shifts the instant by its offset, splits
 * the sum into a calendar date and a clock time, and appends them at fixed widths. Parsing walks
 * the text once with a cursor, checking the shape first and the ranges second, then takes the
 * offset off again to reach UTC. Parse failures come back as error values that quote the text.
 */
#include "pkg/encoding/time.hpp"

#include <cstdio>
#include <ctime>
#include <limits>

namespace encoding {

namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The width is a minimum: 7 at width 2 gives "07", but a longer value is not cut, so FormatRFC3339
// bounds the year before it gets here.
void AppendDigits(std::string& out, long long value, int width) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
  out += buffer;
}

// Expects 0..999999999, which nine digits and the terminator hold exactly. 500000000 is trimmed
// until end is 1 and comes out as ".5"; zero has returned already, so at least one digit remains.
void AppendFraction(std::string& out, long long nanos) {
  if (nanos == 0) return;
  char digits[10];
  std::snprintf(digits, sizeof digits, "%09lld", nanos);
  int end = 9;
  while (end > 0 && digits[end - 1] == '0')
    --end;
  out += '.';
  out.append(digits, static_cast<std::size_t>(end));
}

void AppendOffset(std::string& out, int offset_seconds) {
  if (offset_seconds == 0) {
    out += 'Z';
    return;
  }
  // -5400 seconds make -90 minutes: the sign is written first, then 90 splits into 01 and 30 for
  // "-01:30". Negating before the division keeps a second minus sign out of the digits.
  int minutes = offset_seconds / 60;
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  AppendDigits(out, minutes / 60, 2);
  out += ':';
  AppendDigits(out, minutes % 60, 2);
}

// A cursor over the text that reads fixed-width digit runs and literal bytes.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Digits read before a failure stay consumed, so a caller has to give up on false, not try
  // another form.
  bool Digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return true;
  }

  bool Literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // One or more digits after a ".", as nanoseconds (digits beyond the ninth are dropped).
  bool Fraction(long long& nanos) {
    nanos = 0;
    int count = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // "5" reads as 5 with count 1, and eight multiplications by ten make it 500000000. Later
      // digits are passed over without being added, so a long fraction cannot overflow nanos.
      if (count < 9) nanos = nanos * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    for (int i = count; i < 9; ++i)
      nanos *= 10;
    return count > 0;
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

errors::Error BadInstant(std::string_view text, std::string_view why) {
  return errors::Error{"parsing time \"" + std::string(text) +
                       "\" as RFC 3339: " + std::string(why)};
}

// Asks for the offset in force at that instant, not the present one, so daylight saving is
// accounted for.
int LocalOffsetAt(std::chrono::sys_seconds when, std::string& zone) {
  std::time_t t = static_cast<std::time_t>(when.time_since_epoch().count());
  std::tm parts{};
  localtime_r(&t, &parts);
  zone = parts.tm_zone != nullptr ? parts.tm_zone : "";
  return static_cast<int>(parts.tm_gmtoff);
}

}  // namespace

errors::Result<std::string> FormatRFC3339(const tmpl::Instant& t) {
  auto local = t.time + seconds(t.offset_seconds);
  // Rounding down matters before 1970: one second before the epoch is day -1 at 23:59:59, where
  // truncation would give day 0 and a negative clock.
  auto day = std::chrono::floor<days>(local);
  std::chrono::year_month_day date{day};
  int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) {
    return errors::Fail("Time.MarshalJSON: year outside of range [0,9999]");
  }
  std::chrono::hh_mm_ss<nanoseconds> clock{local - day};
  std::string out;
  out.reserve(35);
  AppendDigits(out, year, 4);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  AppendDigits(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  AppendDigits(out, clock.hours().count(), 2);
  out += ':';
  AppendDigits(out, clock.minutes().count(), 2);
  out += ':';
  AppendDigits(out, clock.seconds().count(), 2);
  AppendFraction(out, clock.subseconds().count());
  AppendOffset(out, t.offset_seconds);
  return out;
}

errors::Result<tmpl::Instant> ParseRFC3339(std::string_view text) {
  Scanner scan(text);
  int year, month, day, hour, minute, second;
  if (!scan.Digits(4, year) || !scan.Literal('-') || !scan.Digits(2, month) || !scan.Literal('-') ||
      !scan.Digits(2, day) || !scan.Literal('T') || !scan.Digits(2, hour) || !scan.Literal(':') ||
      !scan.Digits(2, minute) || !scan.Literal(':') || !scan.Digits(2, second)) {
    return std::unexpected(BadInstant(text, "not of the form 2006-01-02T15:04:05Z07:00"));
  }
  long long nanos = 0;
  if (scan.Literal('.') && !scan.Fraction(nanos)) {
    return std::unexpected(BadInstant(text, "no digits after the decimal point"));
  }
  int offset = 0;
  bool utc = false;
  if (scan.Literal('Z')) {
    utc = true;
  } else if (scan.Peek() == '+' || scan.Peek() == '-') {
    bool negative = scan.Peek() == '-';
    scan.Literal(scan.Peek());
    int offset_hours, offset_minutes;
    if (!scan.Digits(2, offset_hours) || !scan.Literal(':') || !scan.Digits(2, offset_minutes)) {
      return std::unexpected(BadInstant(text, "bad time zone offset"));
    }
    if (offset_hours > 23 || offset_minutes > 59) {
      return std::unexpected(BadInstant(text, "time zone offset out of range"));
    }
    offset = (offset_hours * 60 + offset_minutes) * 60 * (negative ? -1 : 1);
  } else {
    return std::unexpected(BadInstant(text, "missing time zone offset"));
  }
  if (!scan.AtEnd()) return std::unexpected(BadInstant(text, "extra text after the offset"));

  std::chrono::year_month_day date{std::chrono::year(year),
                                   std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // Refuses days the month lacks, such as February 30, before the date becomes a day count.
  if (!date.ok()) return std::unexpected(BadInstant(text, "day or month out of range"));
  if (hour > 23 || minute > 59 || second > 59) {
    return std::unexpected(BadInstant(text, "hour, minute or second out of range"));
  }
  auto wall = std::chrono::sys_days(date) + std::chrono::hours(hour) +
              std::chrono::minutes(minute) + seconds(second);
  // Instants count nanoseconds in 64 bits: about 292 years either side of 1970.
  constexpr long long kMaxSeconds = std::numeric_limits<long long>::max() / 1'000'000'000 - 1;
  // 01:00 at +02:00 becomes 23:00 UTC of the day before. The limit comes to 9223372035 seconds;
  // the one second taken off it leaves room for the nanoseconds added below.
  long long utc_seconds = (wall - seconds(offset)).time_since_epoch().count();
  if (utc_seconds > kMaxSeconds || utc_seconds < -kMaxSeconds) {
    return std::unexpected(BadInstant(text, "year out of range"));
  }
  tmpl::Instant out;
  out.time = std::chrono::sys_time<nanoseconds>(seconds(utc_seconds)) + nanoseconds(nanos);
  out.offset_seconds = offset;
  if (utc) {
    out.zone = "UTC";
  } else {
    std::string local_zone;
    // "+00:00" is not treated as "Z": it gets the local zone's name, and only if the local offset
    // is zero at that instant.
    if (LocalOffsetAt(std::chrono::floor<seconds>(out.time), local_zone) == offset) {
      out.zone = local_zone;
    }
  }
  return out;
}

tmpl::Instant LocalNow() {
  return tmpl::Instant::Local(std::chrono::system_clock::now());
}

}  // namespace encoding
