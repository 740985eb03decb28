/*
 * Formats instants by Go reference layouts and answers the time methods that templates call by
 * name. FormatTime first breaks the instant into calendar fields at its own offset, then
 * repeatedly lets NextChunk cut the layout at its first element, copies the literal text before it
 * and writes the matching field. Method calls take two steps: FindInstantMethod maps the name to
 * an enumerator, and CallInstantMethod computes the value from it. Nothing here keeps state
 * between calls.
 */
#include "pkg/tmpl/time.hpp"

#include <chrono>

#include "pkg/tmpl/print.hpp"

namespace tmpl {

namespace {

// Indexed by month - 1. The short names are the first three letters of these, so no second table
// is needed.
constexpr std::string_view kLongMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
// Indexed by weekday with Sunday as 0, matching what c_encoding() returns.
constexpr std::string_view kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

// The layout elements, as Go's time package names them.
enum class Std {
  kNone,
  kLongMonth,
  kMonth,
  kNumMonth,
  kZeroMonth,
  kLongWeekDay,
  kWeekDay,
  kDay,
  kUnderDay,
  kZeroDay,
  kUnderYearDay,
  kZeroYearDay,
  kHour,
  kHour12,
  kZeroHour12,
  kMinute,
  kZeroMinute,
  kSecond,
  kZeroSecond,
  kLongYear,
  kYear,
  kPM,
  kpm,
  kTZ,
  kISO8601TZ,
  kISO8601SecondsTZ,
  kISO8601ShortTZ,
  kISO8601ColonTZ,
  kISO8601ColonSecondsTZ,
  kNumTZ,
  kNumSecondsTz,
  kNumShortTZ,
  kNumColonTZ,
  kNumColonSecondsTZ,
  kFracSecond0,
  kFracSecond9,
};

// One cut of a layout. The views point into the layout string, so it must outlive the chunk;
// digits and separator matter only for the two fractional-second elements.
struct Chunk {
  std::string_view prefix;
  Std std = Std::kNone;
  int digits = 0;  // fractional seconds
  char separator = '.';
  std::string_view suffix;
};

bool StartsWithLower(std::string_view s) {
  return !s.empty() && s[0] >= 'a' && s[0] <= 'z';
}
bool IsDigitAt(std::string_view s, size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Go's nextStdChunk: the text before the first layout element, the element and the rest.
Chunk NextChunk(std::string_view layout) {
  // A word that runs past the end of the layout simply does not match. i must not exceed
  // layout.size(), or substr throws.
  auto at = [&](size_t i, std::string_view word) { return layout.substr(i).starts_with(word); };
  for (size_t i = 0; i < layout.size(); ++i) {
    auto found = [&](Std std, size_t len) {
      return Chunk{layout.substr(0, i), std, 0, '.', layout.substr(i + len)};
    };
    switch (layout[i]) {
      case 'J':
        if (at(i, "Jan")) {
          if (at(i, "January")) return found(Std::kLongMonth, 7);
          // A lower-case letter right after the short name means an ordinary word: "Janet" stays
          // literal, while "Jan2" yields a month and then a day. "Mon" below follows the same
          // rule, which keeps "Month" literal.
          if (!StartsWithLower(layout.substr(i + 3))) return found(Std::kMonth, 3);
        }
        break;
      case 'M':
        if (at(i, "Mon")) {
          if (at(i, "Monday")) return found(Std::kLongWeekDay, 6);
          if (!StartsWithLower(layout.substr(i + 3))) return found(Std::kWeekDay, 3);
        }
        if (at(i, "MST")) return found(Std::kTZ, 3);
        break;
      case '0':
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          static constexpr Std k0x[] = {Std::kZeroMonth,  Std::kZeroDay,    Std::kZeroHour12,
                                        Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
          // The second digit picks the entry: '1' gives index 0, the month, and '6' gives index 5,
          // the two-digit year.
          return found(k0x[layout[i + 1] - '1'], 2);
        }
        if (at(i, "002")) return found(Std::kZeroYearDay, 3);
        break;
      case '1':
        // "15" is the 24-hour clock. Before anything else a '1' is the month, so "12" reads as
        // month and then day.
        if (i + 1 < layout.size() && layout[i + 1] == '5') return found(Std::kHour, 2);
        return found(Std::kNumMonth, 1);
      case '2':
        // The long form must be tried first, or the '2' of "2006" would be taken as a day.
        if (at(i, "2006")) return found(Std::kLongYear, 4);
        return found(Std::kDay, 1);
      case '_':
        if (i + 1 < layout.size() && layout[i + 1] == '2') {
          if (at(i + 1, "2006")) {
            // In "_2006" the underscore is literal text, so it goes into the prefix and the
            // element covers only the four digits after it.
            return Chunk{layout.substr(0, i + 1), Std::kLongYear, 0, '.', layout.substr(i + 5)};
          }
          return found(Std::kUnderDay, 2);
        }
        if (at(i, "__2")) return found(Std::kUnderYearDay, 3);
        break;
      case '3':
        return found(Std::kHour12, 1);
      case '4':
        return found(Std::kMinute, 1);
      case '5':
        return found(Std::kSecond, 1);
      case 'P':
        if (at(i, "PM")) return found(Std::kPM, 2);
        break;
      case 'p':
        if (at(i, "pm")) return found(Std::kpm, 2);
        break;
      case '-':
        // Longer forms come before their own prefixes: with "-07" tried first, "-0700" would match
        // it and leave "00" behind as text. The Z forms below keep the same order.
        if (at(i, "-070000")) return found(Std::kNumSecondsTz, 7);
        if (at(i, "-07:00:00")) return found(Std::kNumColonSecondsTZ, 9);
        if (at(i, "-0700")) return found(Std::kNumTZ, 5);
        if (at(i, "-07:00")) return found(Std::kNumColonTZ, 6);
        if (at(i, "-07")) return found(Std::kNumShortTZ, 3);
        break;
      case 'Z':
        if (at(i, "Z070000")) return found(Std::kISO8601SecondsTZ, 7);
        if (at(i, "Z07:00:00")) return found(Std::kISO8601ColonSecondsTZ, 9);
        if (at(i, "Z0700")) return found(Std::kISO8601TZ, 5);
        if (at(i, "Z07:00")) return found(Std::kISO8601ColonTZ, 6);
        if (at(i, "Z07")) return found(Std::kISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          char ch = layout[i + 1];
          size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch)
            ++j;
          // The run counts only when no other digit follows it: ".000" is a three-digit fraction,
          // but ".0001" is not, and scanning goes on with the next character.
          if (!IsDigitAt(layout, j)) {
            return Chunk{layout.substr(0, i), ch == '0' ? Std::kFracSecond0 : Std::kFracSecond9,
                         static_cast<int>(j - (i + 1)), layout[i], layout.substr(j)};
          }
        }
        break;
      default:
        break;
    }
  }
  // With no element left, the whole remainder is the prefix, and kNone tells FormatTime to stop
  // after copying it.
  return Chunk{layout, Std::kNone, 0, '.', {}};
}

// width is a minimum for the digits alone, the sign not counted: -5 with width 4 gives -0005, and
// 123 with width 2 stays 123.
void AppendInt(std::string& out, int64_t v, int width) {
  if (v < 0) {
    out += '-';
    v = -v;
  }
  std::string digits = std::to_string(v);
  for (int i = static_cast<int>(digits.size()); i < width; ++i)
    out += '0';
  out += digits;
}

struct Civil {
  int64_t year;
  int month;  // 1..12
  int day;
  int yday;     // 1..366
  int weekday;  // 0 = Sunday
  int hour, minute, second;
  int64_t nanos;
};

// The fields as a clock at t's offset would show them. 1970-01-01 02:00 UTC with offset -18000 is
// local 1969-12-31 21:00, so yday is 365 and weekday is 3.
Civil ToCivil(const Instant& t) {
  using namespace std::chrono;
  auto local = t.time + seconds(t.offset_seconds);
  // Rounding down, not toward zero, keeps in_day from going negative before 1970, and with it the
  // hour, minute, second and nanos.
  auto day = floor<days>(local);
  year_month_day ymd(day);
  auto in_day = local - day;
  Civil c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.yday = static_cast<int>((day - sys_days(year_month_day(ymd.year(), January, 1d))).count()) + 1;
  c.weekday = static_cast<int>(weekday(day).c_encoding());
  auto secs = duration_cast<seconds>(in_day).count();
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanos = (in_day - seconds(secs)).count();
  return c;
}

void AppendZone(std::string& out, Std std, int offset) {
  bool iso = std == Std::kISO8601TZ || std == Std::kISO8601SecondsTZ ||
             std == Std::kISO8601ShortTZ || std == Std::kISO8601ColonTZ ||
             std == Std::kISO8601ColonSecondsTZ;
  // Only the Z forms shorten a zero offset; the numeric ones write it out as +00, +0000 and so on.
  if (offset == 0 && iso) {
    out += 'Z';
    return;
  }
  // Whole minutes east of UTC: 19800 gives 330, split into 05 and 30 for +0530 or +05:30, and
  // -12600 gives -210 for -0330.
  int zone = offset / 60;
  int abs_offset = offset;
  if (zone < 0) {
    out += '-';
    zone = -zone;
    abs_offset = -abs_offset;
  } else {
    out += '+';
  }
  AppendInt(out, zone / 60, 2);
  bool colon = std == Std::kISO8601ColonTZ || std == Std::kNumColonTZ ||
               std == Std::kISO8601ColonSecondsTZ || std == Std::kNumColonSecondsTZ;
  if (colon) out += ':';
  if (std != Std::kNumShortTZ && std != Std::kISO8601ShortTZ) AppendInt(out, zone % 60, 2);
  bool with_seconds = std == Std::kISO8601SecondsTZ || std == Std::kNumSecondsTz ||
                      std == Std::kNumColonSecondsTZ || std == Std::kISO8601ColonSecondsTZ;
  if (with_seconds) {
    if (std == Std::kNumColonSecondsTZ || std == Std::kISO8601ColonSecondsTZ) out += ':';
    AppendInt(out, abs_offset % 60, 2);
  }
}

void AppendFraction(std::string& out, int64_t nanos, const Chunk& chunk) {
  std::string digits = std::to_string(nanos);
  // Restores the leading zeros that to_string loses, so that the cut below keeps the most
  // significant places: 5000000 becomes 005000000, and three digits of it are 005. nanos must lie
  // within one second, or the insert count would wrap.
  digits.insert(0, 9 - digits.size(), '0');
  digits.resize(std::min(chunk.digits, 9));
  // The 9 form drops trailing zeros, and the separator too when no digit is left: 120000000 prints
  // as .12 under ".999" but as .120 under ".000".
  if (chunk.std == Std::kFracSecond9) {
    while (!digits.empty() && digits.back() == '0')
      digits.pop_back();
    if (digits.empty()) return;
  }
  out += chunk.separator;
  out += digits;
}

}  // namespace

std::string FormatTime(const Instant& t, std::string_view layout) {
  Civil c = ToCivil(t);
  std::string out;
  // Each element found takes at least one character off the layout, so the loop ends.
  while (!layout.empty()) {
    Chunk chunk = NextChunk(layout);
    out += chunk.prefix;
    if (chunk.std == Std::kNone) break;
    layout = chunk.suffix;
    // Hours 0 and 12 both read 12 on a 12-hour clock; 15 reads 3.
    int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    switch (chunk.std) {
      case Std::kYear:
        // The remainder takes the sign of the year, so it is made positive: 2006 gives 06 and -44
        // gives 44.
        AppendInt(out, c.year % 100 < 0 ? -(c.year % 100) : c.year % 100, 2);
        break;
      case Std::kLongYear:
        AppendInt(out, c.year, 4);
        break;
      case Std::kMonth:
        out += kLongMonths[c.month - 1].substr(0, 3);
        break;
      case Std::kLongMonth:
        out += kLongMonths[c.month - 1];
        break;
      case Std::kNumMonth:
        AppendInt(out, c.month, 0);
        break;
      case Std::kZeroMonth:
        AppendInt(out, c.month, 2);
        break;
      case Std::kWeekDay:
        out += kLongDays[c.weekday].substr(0, 3);
        break;
      case Std::kLongWeekDay:
        out += kLongDays[c.weekday];
        break;
      case Std::kDay:
        AppendInt(out, c.day, 0);
        break;
      case Std::kUnderDay:
        if (c.day < 10) out += ' ';
        AppendInt(out, c.day, 0);
        break;
      case Std::kZeroDay:
        AppendInt(out, c.day, 2);
        break;
      case Std::kUnderYearDay:
        // Pads with spaces to three columns: day 7 gets two, day 42 gets one.
        if (c.yday < 100) out += c.yday < 10 ? "  " : " ";
        AppendInt(out, c.yday, 0);
        break;
      case Std::kZeroYearDay:
        AppendInt(out, c.yday, 3);
        break;
      case Std::kHour:
        AppendInt(out, c.hour, 2);
        break;
      case Std::kHour12:
        AppendInt(out, hour12, 0);
        break;
      case Std::kZeroHour12:
        AppendInt(out, hour12, 2);
        break;
      case Std::kMinute:
        AppendInt(out, c.minute, 0);
        break;
      case Std::kZeroMinute:
        AppendInt(out, c.minute, 2);
        break;
      case Std::kSecond:
        AppendInt(out, c.second, 0);
        break;
      case Std::kZeroSecond:
        AppendInt(out, c.second, 2);
        break;
      case Std::kPM:
        out += c.hour >= 12 ? "PM" : "AM";
        break;
      case Std::kpm:
        out += c.hour >= 12 ? "pm" : "am";
        break;
      case Std::kTZ:
        // An instant without a zone name shows its numeric offset instead, such as +0530.
        if (!t.zone.empty()) {
          out += t.zone;
        } else {
          AppendZone(out, Std::kNumTZ, t.offset_seconds);
        }
        break;
      case Std::kFracSecond0:
      case Std::kFracSecond9:
        AppendFraction(out, c.nanos, chunk);
        break;
      default:
        // What is left are the offset forms, since kNone has already ended the loop. A new element
        // without a case of its own would be printed as an offset.
        AppendZone(out, chunk.std, t.offset_seconds);
        break;
    }
  }
  return out;
}

// The match is exact and case-sensitive. An unknown name gives kNone, which callers must check for
// themselves, as CallInstantMethod answers it with a default Value and no error.
InstantMethod FindInstantMethod(std::string_view name) {
  struct Entry {
    std::string_view name;
    InstantMethod method;
  };
  static constexpr Entry kMethods[] = {
      {"Format", InstantMethod::kFormat},
      {"String", InstantMethod::kString},
      {"Unix", InstantMethod::kUnix},
      {"UnixMilli", InstantMethod::kUnixMilli},
      {"UnixNano", InstantMethod::kUnixNano},
      {"Year", InstantMethod::kYear},
      {"Day", InstantMethod::kDay},
      {"Hour", InstantMethod::kHour},
      {"Minute", InstantMethod::kMinute},
      {"Second", InstantMethod::kSecond},
      {"Nanosecond", InstantMethod::kNanosecond},
      {"YearDay", InstantMethod::kYearDay},
      {"UTC", InstantMethod::kUTC},
  };
  for (const Entry& e : kMethods) {
    if (e.name == name) return e.method;
  }
  return InstantMethod::kNone;
}

// layout is read for kFormat alone. The Unix counts come from the instant itself and ignore its
// offset, while the calendar fields go through ToCivil and follow it.
Value CallInstantMethod(const Instant& t, InstantMethod method, std::string_view layout) {
  using namespace std::chrono;
  int64_t nanos = t.time.time_since_epoch().count();
  // Rounds down, so half a second before the epoch counts as -1, not 0.
  int64_t secs = floor<seconds>(t.time).time_since_epoch().count();
  switch (method) {
    case InstantMethod::kFormat:
      return Value(FormatTime(t, layout));
    case InstantMethod::kString:
      return Value(FormatInstant(t));
    case InstantMethod::kUnix:
      return Value(secs);
    case InstantMethod::kUnixMilli:
      return Value(floor<milliseconds>(t.time).time_since_epoch().count());
    case InstantMethod::kUnixNano:
      return Value(nanos);
    case InstantMethod::kYear:
      return Value(ToCivil(t).year);
    case InstantMethod::kDay:
      return Value(ToCivil(t).day);
    case InstantMethod::kHour:
      return Value(ToCivil(t).hour);
    case InstantMethod::kMinute:
      return Value(ToCivil(t).minute);
    case InstantMethod::kSecond:
      return Value(ToCivil(t).second);
    case InstantMethod::kNanosecond:
      return Value(ToCivil(t).nanos);
    case InstantMethod::kYearDay:
      return Value(ToCivil(t).yday);
    case InstantMethod::kUTC: {
      // Works on a copy, so t keeps its zone. The moment stays the same; only the offset and the
      // name it is shown with change.
      Instant utc = t;
      utc.offset_seconds = 0;
      utc.zone = "UTC";
      return Value(std::move(utc));
    }
    case InstantMethod::kNone:
      break;
  }
  return Value();
}

}  // namespace tmpl
