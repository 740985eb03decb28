/*
 * Converts between time_t and the HTTP date forms. ParseHTTPDate tries three parsers in turn, each
 * running its own Scanner from the start of the text, so a failed attempt leaves no position
 * behind. They fill a shared std::tm, whose tm_year holds the full year until the range check is
 * done; only then is it rebased for timegm. The weekday must be a known name but is not compared
 * with the date.
 */
#include "pkg/http/date.hpp"

#include <array>
#include <cstdio>

namespace http {

namespace {

// Sunday comes first to match tm_wday. Each view covers a whole string literal, so its data() ends
// in a null byte and can be given to %s.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the date text; every step either consumes what it expects or fails.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool Literal(std::string_view expected) {
    // The comparison is case-sensitive and fails on text that ends early. pos_ moves only past
    // matched bytes, so it never exceeds the size and substr cannot throw.
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  // Exactly count digits (a leading blank allowed in place of a zero when pad_blank is set).
  bool Digits(int count, int& value, bool pad_blank = false) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size()) return false;
      char c = text_[pos_];
      // The blank counts as one of the digits: " 6" with a count of 2 gives 6.
      if (c == ' ' && pad_blank && i == 0) {
        ++pos_;
        continue;
      }
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }

  template <size_t N>
  bool OneOf(const std::array<std::string_view, N>& names, int& index) {
    for (size_t i = 0; i < N; ++i) {
      if (Literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  bool Done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool Clock(Scanner& s, std::tm& tm) {
  return s.Digits(2, tm.tm_hour) && s.Literal(":") && s.Digits(2, tm.tm_min) && s.Literal(":") &&
         s.Digits(2, tm.tm_sec);
}

// A long day name such as "Sunday" matches "Sun" here, then fails at ", ", which leaves the text
// to ParseRfc850.
bool ParseFixdate(std::string_view text, std::tm& tm) {
  Scanner s(text);
  int weekday = 0;
  return s.OneOf(kDays, weekday) && s.Literal(", ") && s.Digits(2, tm.tm_mday) && s.Literal(" ") &&
         s.OneOf(kMonths, tm.tm_mon) && s.Literal(" ") && s.Digits(4, tm.tm_year) &&
         s.Literal(" ") && Clock(s, tm) && s.Literal(" GMT") && s.Done();
}

bool ParseRfc850(std::string_view text, std::tm& tm) {
  Scanner s(text);
  int weekday = 0;
  int year = 0;
  if (!(s.OneOf(kLongDays, weekday) && s.Literal(", ") && s.Digits(2, tm.tm_mday) &&
        s.Literal("-") && s.OneOf(kMonths, tm.tm_mon) && s.Literal("-") && s.Digits(2, year) &&
        s.Literal(" ") && Clock(s, tm) && s.Literal(" GMT") && s.Done())) {
    return false;
  }
  // Two-digit years: 69..99 are the last century, the rest this one.
  tm.tm_year = year >= 69 ? 1900 + year : 2000 + year;
  return true;
}

bool ParseAsctime(std::string_view text, std::tm& tm) {
  Scanner s(text);
  int weekday = 0;
  return s.OneOf(kDays, weekday) && s.Literal(" ") && s.OneOf(kMonths, tm.tm_mon) &&
         s.Literal(" ") && s.Digits(2, tm.tm_mday, true) && s.Literal(" ") && Clock(s, tm) &&
         s.Literal(" ") && s.Digits(4, tm.tm_year) && s.Done();
}

// Takes the full year and a month counted from 0, so February is 1; 2000 is a leap year, 1900 is
// not.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDaysIn = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 1 && leap ? 29 : kDaysIn[month];
}

// The month needs no check, as it comes from an index into kMonths, and the digits cannot give
// negative values. Second 60 is let through for leap seconds; timegm carries it into the next
// minute.
bool FieldsInRange(const std::tm& tm) {
  return tm.tm_mday >= 1 && tm.tm_mday <= DaysInMonth(tm.tm_year, tm.tm_mon) && tm.tm_hour < 24 &&
         tm.tm_min < 60 && tm.tm_sec < 61;
}

}  // namespace

std::string FormatHTTPDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<size_t>(tm.tm_wday)].data(), tm.tm_mday,
                kMonths[static_cast<size_t>(tm.tm_mon)].data(), tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return out;
}

errors::Result<std::time_t> ParseHTTPDate(std::string_view text) {
  std::tm tm{};
  bool parsed = ParseFixdate(text, tm) || ParseRfc850(text, tm) || ParseAsctime(text, tm);
  if (!parsed || !FieldsInRange(tm)) {
    return errors::Fail("http: invalid date \"" + std::string(text) + "\"");
  }
  // std::tm counts years from 1900, so 1994 becomes 94. DaysInMonth needs the full year, hence the
  // subtraction after FieldsInRange.
  tm.tm_year -= 1900;
  return timegm(&tm);
}

}  // namespace http
