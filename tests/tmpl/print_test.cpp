/*
 * Checks how values are turned into text, both through printf-style formats and through plain
 * printing. Most tests are tables that pair arguments with the exact output, including the error
 * text that a wrong verb or a missing argument leaves in the result. Floating-point output is
 * tested further: large precisions against exact decimal expansions, and many generated numbers
 * against the standard library's shortest round-trip digits. The same generated numbers also
 * confirm that plain printing and %v agree.
 */
#include "pkg/tmpl/print.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/tmpl/fixture.hpp"

namespace {

using tmpl::List;
using tmpl::Map;
using tmpl::Value;

// One format call and its exact output. An empty args list is meaningful: it tests a verb with
// nothing to consume.
struct FormatCase {
  const char* format;
  std::vector<Value> args;
  const char* want;
};

using fixture::At;

void ExpectFormats(const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    EXPECT_EQ(tmpl::Sprintf(c.format, c.args), c.want) << "format " << c.format;
  }
}

// Negative numbers print in any base as a sign and a magnitude, so %x of -255 is -ff and not a
// two's complement pattern. The smallest int64 is the hard case: its magnitude, 2^63, does not fit
// in a signed 64-bit integer.
TEST(Sprintf, Integers) {
  // Precision sets a minimum number of digits and width then pads the result: %6.3d of 7 first
  // becomes 007 and then gains three spaces. Precision 0 with the value 0 prints no digits at all.
  // Zero padding goes between sign and digits, and left alignment cancels it.
  ExpectFormats({
      {"%d", {12}, "12"},
      {"%v", {-12}, "-12"},
      {"%5d", {12}, "   12"},
      {"%-5d|", {12}, "12   |"},
      {"%05d", {-12}, "-0012"},
      {"%-05d|", {12}, "12   |"},
      {"%+d", {12}, "+12"},
      {"% d", {12}, " 12"},
      {"%x", {255}, "ff"},
      {"%X", {255}, "FF"},
      {"%#x", {255}, "0xff"},
      {"%x", {-255}, "-ff"},
      {"%o", {8}, "10"},
      {"%#o", {8}, "010"},
      {"%O", {8}, "0o10"},
      {"%b", {5}, "101"},
      {"%#b", {5}, "0b101"},
      {"%c", {0x4E16}, "世"},
      {"%c", {-1}, "\xEF\xBF\xBD"},
      {"%q", {120}, "'x'"},
      {"%q", {10}, "'\\n'"},
      {"%U", {0x1F600}, "U+1F600"},
      {"%U", {0x41}, "U+0041"},
      {"%#U", {0x4E16}, "U+4E16 '世'"},
      {"%.3d", {7}, "007"},
      {"%6.3d", {7}, "   007"},
      {"%.0d", {0}, ""},
      {"%3.0d|", {0}, "   |"},
      {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"%x", {std::numeric_limits<int64_t>::min()}, "-8000000000000000"},
  });
}

// Without a precision, %g and %v use the shortest digits that identify the number and choose the
// layout by size: 100000 stays plain while 1e6 prints as 1e+06, and 0.0001 stays plain while
// 0.000012 prints as 1.2e-05. Infinities and NaN ignore the 0 flag, so %06.1f pads +Inf with
// spaces.
TEST(Sprintf, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  // Rounding works on the exact binary value. 2.5 is a true tie and goes to the even 2, but the
  // double nearest 0.0005 lies slightly above it, so %.3f gives 0.001. The sign survives rounding
  // to zero, as -0.04 shows with -0.0.
  ExpectFormats({
      {"%f", {3.5}, "3.500000"},
      {"%.2f", {3.14159}, "3.14"},
      {"%8.2f", {3.14159}, "    3.14"},
      {"%-8.2f|", {3.14159}, "3.14    |"},
      {"%08.2f", {-3.14159}, "-0003.14"},
      {"%+.1f", {2.0}, "+2.0"},
      {"% .1f", {2.0}, " 2.0"},
      {"%.0f", {2.5}, "2"},
      {"%e", {1234.5678}, "1.234568e+03"},
      {"%E", {1234.5678}, "1.234568E+03"},
      {"%.2e", {0.0}, "0.00e+00"},
      {"%e", {1e100}, "1.000000e+100"},
      {"%g", {1234.5678}, "1234.5678"},
      {"%g", {1e21}, "1e+21"},
      {"%g", {1e-7}, "1e-07"},
      {"%g", {0.0001}, "0.0001"},
      {"%G", {1e-7}, "1E-07"},
      {"%.3g", {1234.5678}, "1.23e+03"},
      {"%.3g", {1.5}, "1.5"},
      {"%.3g", {100.0}, "100"},
      {"%g", {0.0}, "0"},
      {"%g", {-0.0}, "-0"},
      {"%v", {1e6}, "1e+06"},
      {"%v", {100000.0}, "100000"},
      {"%v", {123456789.0}, "1.23456789e+08"},
      {"%v", {0.000012}, "1.2e-05"},
      {"%v", {3.0}, "3"},
      {"%v", {0.1}, "0.1"},
      {"%v", {1.0 / 3}, "0.3333333333333333"},
      {"%v", {0.00012345}, "0.00012345"},
      {"%v", {123456.5}, "123456.5"},
      {"%v", {1e-300}, "1e-300"},
      {"%v", {-2.5e-310}, "-2.5e-310"},
      {"%.2f", {1e20}, "100000000000000000000.00"},
      {"%.3f", {0.0005}, "0.001"},
      {"%.1f", {-0.04}, "-0.0"},
      {"%f", {inf}, "+Inf"},
      {"%v", {-inf}, "-Inf"},
      {"%v", {std::nan("")}, "NaN"},
      {"%+f", {std::nan("")}, "+NaN"},
      {"%+v", {std::nan("")}, "NaN"},
      {"%06.1f", {inf}, "  +Inf"},
      {"%d", {1.5}, "%!d(float64=1.5)"},
      {"%x", {1.0}, "0x1p+00"},
      {"%x", {3.0}, "0x1.8p+01"},
      {"%X", {-0.1}, "-0X1.999999999999AP-04"},
      {"%.1x", {1.0}, "0x1.0p+00"},
      {"%x", {0.0}, "0x0p+00"},
      // '#': a decimal point always; %g, %G and %x keep zeros up to the precision.
      {"%#.0f", {3.0}, "3."},
      {"%#.0e", {1.0}, "1.e+00"},
      {"%#e", {1.5}, "1.500000e+00"},
      {"%#g", {1e6}, "1.00000e+06"},
      {"%#.4g", {123456.0}, "1.235e+05"},
      {"%#.3g", {0.0001}, "0.000100"},
      {"%#g", {0.0}, "0.00000"},
      {"%#x", {1.0}, "0x1.0000p+00"},
      {"%#.3x", {1.0}, "0x1.000p+00"},
      {"%#X", {1.0}, "0X1.P+00"},
      {"%#b", {1.0}, "4503599627370496p-52"},
      {"%#8.0f", {-3.0}, "     -3."},
  });
}

// Precisions past a double's shortest digits print its exact value, rounded half to even;
// hexadecimal and binary forms come from its bits. Each expected text follows Go's strconv
// rules for the verb, worked out on the exact decimal expansion.
TEST(Sprintf, FloatsAtLargePrecisions) {
  // The wanted text is a std::string here because some rows build long runs of zeros at run time.
  struct Case {
    const char* format;
    double arg;
    std::string want;
  };
  // The counts of zeros follow from the digits available. 0.1 as a double has 54 decimals in
  // exponent form, so %.600e needs 546 zeros to fill up; 1.0 / 3 has 13 hexadecimal digits after
  // the point, so %.70x needs 57. In the %b rows a whole mantissa is followed by a power of two:
  // 1.0 is 2^52 times 2^-52, and the smallest positive double is 1 times 2^-1074.
  const std::vector<Case> cases{
      {"%.80G", 1.0 / 3, "0.333333333333333314829616256247390992939472198486328125"},
      {"%.80G", 1e23, "99999999999999991611392"},
      {"%.80G", 5e-324,
       "4.9406564584124654417656879286822137236505980261432476442558568250067550727020875E-324"},
      {"%.80s", 0.1, "%!s(float64=0.1000000000000000055511151231257827021181583404541015625)"},
      {"%.30g", 0.1, "0.100000000000000005551115123126"},
      {"%.17g", 0.1, "0.10000000000000001"},
      {"%.40g", 2.0 / 3, "0.6666666666666666296592325124947819858789"},
      {"%.25g", 1e21, "1000000000000000000000"},
      {"%.40g", 123456789.0, "123456789"},
      {"%.3g", 0.0, "0"},
      {"%.50g", -0.0, "-0"},
      {"%.30e", 0.0, "0.000000000000000000000000000000e+00"},
      {"%.20e", 123.456, "1.23456000000000003070e+02"},
      {"%.600e", 0.1,
       "1.000000000000000055511151231257827021181583404541015625" + std::string(546, '0') + "e-01"},
      {"%.300f", 1e-300, "0." + std::string(299, '0') + "1"},
      {"%.70x", 1.0 / 3, "0x1.5555555555555" + std::string(57, '0') + "p-02"},
      {"%.20x", 1.0, "0x1.00000000000000000000p+00"},
      {"%.14x", 0.1, "0x1.999999999999a0p-04"},
      {"%.0x", 1.5, "0x1p+01"},
      {"%x", 5e-324, "0x1p-1074"},
      {"%b", 1.0, "4503599627370496p-52"},
      {"%b", 0.1, "7205759403792794p-56"},
      {"%b", 5e-324, "1p-1074"},
      {"%b", -2.0, "-4503599627370496p-51"},
      {"%.3b", 0.0, "0p-1074"},
  };
  for (const Case& c : cases) {
    const std::vector<Value> args{Value(c.arg)};
    // The value is printed along with the format on failure, since several rows share the same
    // format.
    EXPECT_EQ(tmpl::Sprintf(c.format, args), c.want) << "format " << c.format << " of " << c.arg;
  }
}

// Width and precision count characters, not bytes: %.1s keeps the whole three-byte "世", and %3s
// puts two spaces before it. %x works on the bytes instead. %#q prefers backquotes but falls back
// to double quotes when the text itself contains a backquote.
TEST(Sprintf, StringsAndBools) {
  ExpectFormats({
      {"%s", {"abc"}, "abc"},
      {"%5s", {"abc"}, "  abc"},
      {"%-5s|", {"abc"}, "abc  |"},
      {"%05s", {"ab"}, "000ab"},
      {"%.2s", {"abc"}, "ab"},
      {"%.1s", {"世界"}, "世"},
      {"%3s|", {"世"}, "  世|"},
      {"%q", {"a\"b\n"}, "\"a\\\"b\\n\""},
      {"%q", {"\x01\xff"}, "\"\\x01\\xff\""},
      {"%q", {"世"}, "\"世\""},
      {"%+q", {"世"}, "\"\\u4e16\""},
      {"%#q", {"ab"}, "`ab`"},
      {"%#q", {"a`b"}, "\"a`b\""},
      {"%x", {"hi"}, "6869"},
      {"%X", {"hi"}, "6869"},
      {"% x", {"hi"}, "68 69"},
      {"%#x", {"hi"}, "0x6869"},
      {"%# x", {"hi"}, "0x68 0x69"},
      {"%s", {Value::HTML("<b>")}, "<b>"},
      {"%t", {true}, "true"},
      {"%v", {false}, "false"},
      {"%5t|", {true}, " true|"},
  });
}

// A bad format does not stop the call; the problem is written into the output where it occurred,
// with the argument's type and value if there is one. Formatting then goes on: after a string is
// given for a * width, %*d prints BADWIDTH and still formats the next argument, 3.
TEST(Sprintf, ErrorsInTheOutput) {
  // A negative * width means left alignment, so -3 gives "1  ". An explicit index moves the
  // position for later verbs too: in "%[1]d %d" the second verb takes argument 2. Left-over
  // arguments are listed after EXTRA with their types, except nil, which has none to show.
  ExpectFormats({
      {"%d", {"x"}, "%!d(string=x)"},
      {"%s", {5}, "%!s(int=5)"},
      {"%z", {5}, "%!z(int=5)"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%d", {Value::HTML("x")}, "%!d(template.HTML=x)"},
      {"%d", {Value()}, "%!d(<nil>)"},
      {"%s", {Value()}, "%!s(<nil>)"},
      {"%v", {Value()}, "<nil>"},
      {"%d", {}, "%!d(MISSING)"},
      {"%d %d", {1}, "1 %!d(MISSING)"},
      {"%d", {1, 2}, "1%!(EXTRA int=2)"},
      {"%d", {1, "a", Value()}, "1%!(EXTRA string=a, <nil>)"},
      {"abc%", {}, "abc%!(NOVERB)"},
      {"%%", {}, "%"},
      {"%-5%", {}, "%"},
      {"%*d", {5, 3}, "    3"},
      {"%-*d|", {3, 1}, "1  |"},
      {"%*d", {-3, 1}, "1  "},
      {"%*d", {"x", 3}, "%!(BADWIDTH)3"},
      {"%.*f", {2, 3.14159}, "3.14"},
      {"%.*d", {"x", 3}, "%!(BADPREC)3"},
      {"%[2]d %[1]d", {1, 2}, "2 1"},
      {"%[3]d", {1}, "%!d(BADINDEX)"},
      {"%[1]d %d", {1, 2}, "1 2"},
      {"%!", {}, "%!!(MISSING)"},
  });
}

// A verb is passed down to each element, so one value can mix good output with errors: %d on a map
// with a string key reports the key but prints the number. Map entries appear in key order. A
// record behind a pointer is marked with &, and the plus flag adds field names.
TEST(Sprintf, Composites) {
  // The pointer rows share this record. Other rows use an empty pointer, which %v prints as plain
  // <nil>, while an unsuitable verb still reports the record's pointer type.
  auto inner = std::make_shared<rec::Inner>(rec::Inner{"n", 2});
  ExpectFormats({
      {"%v", {Value(List{1, "a"})}, "[1 a]"},
      {"%d", {Value(List{1, 2})}, "[1 2]"},
      {"%d", {Value(List{"a"})}, "[%!d(string=a)]"},
      {"%x", {Value(List{255, "hi"})}, "[ff 6869]"},
      {"%q", {Value(List{"a"})}, "[\"a\"]"},
      {"%v", {Value(List{Value(List{1}), Value(Map{}), Value()})}, "[[1] map[] <nil>]"},
      {"%v", {Value(Map{{"b", 2}, {"a", 1}})}, "map[a:1 b:2]"},
      {"%d", {Value(Map{{"a", 1}})}, "map[%!d(string=a):1]"},
      {"%v", {Value::FromRecordValue(rec::Inner{"n", 2})}, "{n 2}"},
      {"%+v", {Value::FromRecordValue(rec::Inner{"n", 2})}, "{Name:n Count:2}"},
      {"%v", {Value::FromRecord(inner)}, "&{n 2}"},
      {"%+v", {Value::FromRecord(inner)}, "&{Name:n Count:2}"},
      {"%d", {Value::FromRecord(inner)}, "&{%!d(string=n) 2}"},
      {"%v", {Value::FromRecord(std::shared_ptr<rec::Inner>())}, "<nil>"},
      {"%s", {Value::FromRecord(std::shared_ptr<rec::Inner>())}, "%!s(*rec.Inner=<nil>)"},
      {"%T", {Value::FromRecord(inner)}, "*rec.Inner"},
      {"%T", {1}, "int"},
      {"%T", {1.5}, "float64"},
      {"%T", {Value()}, "<nil>"},
      {"%T", {Value(List{})}, "[]interface {}"},
      {"%T", {Value(Map{})}, "map[string]interface {}"},
  });
}

// Covers the text of a value printed by itself, without a verb. Floats switch to an exponent at
// one million, so 999999 and 1e+06 sit on either side of that limit, and negative zero keeps its
// sign.
TEST(Print, ValueKinds) {
  auto outer = rec::SampleOuter();
  struct Case {
    const char* name;
    Value value;
    const char* want;
  };
  // In the instant rows, trailing zeros of the fraction are dropped, so 500000000 nanoseconds
  // print as .5, and a zero fraction leaves no point. A zone without a name shows its offset in
  // the name's place: 5 hours 30 minutes gives +0530 twice. One second before the epoch must
  // borrow from the previous day and year.
  const Case cases[] = {
      {"nil", Value(), "<nil>"},
      {"true", Value(true), "true"},
      {"int", Value(42), "42"},
      {"negative", Value(-7), "-7"},
      {"float", Value(3.5), "3.5"},
      {"whole float", Value(2.0), "2"},
      {"big float", Value(1e21), "1e+21"},
      {"largest plain whole float", Value(999999.0), "999999"},
      {"million", Value(1e6), "1e+06"},
      {"negative zero", Value(-0.0), "-0"},
      {"negative whole float", Value(-42.0), "-42"},
      {"small float", Value(0.00001), "1e-05"},
      {"negative fraction", Value(-2.25), "-2.25"},
      {"infinity", Value(std::numeric_limits<double>::infinity()), "+Inf"},
      {"negative infinity", Value(-std::numeric_limits<double>::infinity()), "-Inf"},
      {"not a number", Value(std::nan("")), "NaN"},
      {"string", Value("a b"), "a b"},
      {"trusted", Value::JS("x<y"), "x<y"},
      {"list", Value(List{"a", "b"}), "[a b]"},
      {"empty list", Value(List{}), "[]"},
      {"map", Value(Map{{"k", "v"}, {"a", 1}}), "map[a:1 k:v]"},
      {"record value", Value::FromRecordValue(rec::Inner{"x", 1}), "{x 1}"},
      {"record value without object", Value::FromRecordValue(std::shared_ptr<rec::Inner>()),
       "<nil>"},
      {"record pointer", Value::FromRecord(outer),
       "&{7 Hello [a b] {in 2} <nil> map[k:v] true 0.5}"},
      {"instant", Value(At(1136239445, 0, -7 * 3600, "MST")), "2006-01-02 15:04:05 -0700 MST"},
      {"instant fraction", Value(At(1136239445, 500000000, -7 * 3600, "MST")),
       "2006-01-02 15:04:05.5 -0700 MST"},
      {"instant nanos", Value(At(0, 123456789, 0, "UTC")),
       "1970-01-01 00:00:00.123456789 +0000 UTC"},
      {"instant unnamed zone", Value(At(0, 0, 5 * 3600 + 30 * 60, "")),
       "1970-01-01 05:30:00 +0530 +0530"},
      {"instant before 1970", Value(At(-1, 0, 0, "UTC")), "1969-12-31 23:59:59 +0000 UTC"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value.ToString(), c.want) << c.name;
}

// A float's text read as significant digits and the power of ten of the first one:
// "-2.50e+01" and "25" both give {"25", 2}.
std::pair<std::string, int> DigitsAndPoint(std::string_view text) {
  // The sign is dropped, so results compared through this helper say nothing about it.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  int exp = 0;
  if (size_t e = text.find('e'); e != std::string_view::npos) {
    exp = std::stoi(std::string(text.substr(e + 1)));
    text = text.substr(0, e);
  }
  std::string digits;
  // Without a point in the text, the decimal point belongs after the last digit. The exponent has
  // been cut off by now and does not count towards the length.
  int point = static_cast<int>(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      point = static_cast<int>(i);
    } else {
      digits += text[i];
    }
  }
  size_t lead = digits.find_first_not_of('0');
  // Zero has no significant digits, so all its spellings map to one fixed pair. This also
  // guarantees a non-zero digit for the trimming below.
  if (lead == std::string::npos) return {"", 0};
  digits.erase(0, lead);
  // Each leading zero removed shifts the point one place left. "0.00012" gives digits 000012 and
  // point 1; removing four zeros leaves "12" and -3, the same as "1.2e-04".
  point -= static_cast<int>(lead);
  digits.erase(digits.find_last_not_of('0') + 1);
  return {digits, point + exp};
}

// Go prints a float with the shortest digits that read back; whatever route the printer
// takes, its digits must be those of the shortest round trip.
TEST(Print, FloatsPrintTheShortestDigitsThatReadBack) {
  // Picked by hand for their edges: sums and fractions that are inexact in binary, numbers around
  // 1e15, and the smallest and largest positive doubles.
  std::vector<double> values = {0.1,
                                0.2,
                                0.1 + 0.2,
                                1.0 / 3,
                                9.5,
                                108.5,
                                1e15 - 1,
                                999999999999999.9,
                                1e15,
                                1e15 + 2,
                                1e-7,
                                0.0009765625,
                                123456789012345.6,
                                4.35,
                                2.675,
                                5e-324,
                                1.7976931348623157e308,
                                0.3,
                                1e23};
  // The fixed seed makes every run test the same numbers, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Decimals of up to 17 digits divided into place, most of them inexact in binary.
    uint64_t mantissa = random() % 100000000000000000ULL;
    int places = static_cast<int>(random() % 18);
    values.push_back(static_cast<double>(mantissa) / std::pow(10.0, places));
    // Adds numbers with at most two decimals, such as 123.45, whose shortest form is brief.
    values.push_back(static_cast<double>(random() % 100000) / 100);
    double bits;
    uint64_t raw = random();
    // Random bit patterns reach exponents across the whole range, which the divided decimals above
    // do not. Patterns that form an infinity or NaN are skipped because they have no digits to
    // compare.
    std::memcpy(&bits, &raw, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
  }
  for (double f : values) {
    for (double v : {f, -f}) {
      char buf[64];
      // Called without a precision, to_chars writes the shortest digits that read back to the same
      // double. It adds no terminating NUL, so the text must be bounded by the returned end
      // pointer.
      auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
      std::string printed = Value(v).ToString();
      // Only digits and point position are compared, because the layouts differ: the printer may
      // write 25 where to_chars writes 2.5e+01.
      EXPECT_EQ(DigitsAndPoint(printed), DigitsAndPoint(std::string_view(buf, end - buf)))
          << printed << " for " << std::string_view(buf, end - buf);
      // Printing a value and printf's %v take different routes to the same text.
      EXPECT_EQ(printed, tmpl::Sprintf("%v", std::vector<Value>{Value(v)}));
    }
  }
}

// Sprint puts a space between two neighbours only when neither is a string, so "a", 1, 2, "b"
// becomes "a1 2b"; an HTML value counts as a string here. Sprintln separates all neighbours and
// ends with a newline, even for an empty list.
TEST(Print, SprintSpacesOnlyBetweenNonStrings) {
  struct Case {
    std::vector<Value> args;
    const char* print;
    const char* println;
  };
  const Case cases[] = {
      {{1, 2}, "1 2", "1 2\n"},
      {{"a", "b"}, "ab", "a b\n"},
      {{1, "a", 2}, "1a2", "1 a 2\n"},
      {{"a", 1, 2, "b"}, "a1 2b", "a 1 2 b\n"},
      {{Value::HTML("x"), 1}, "x1", "x 1\n"},
      {{Value(), Value()}, "<nil> <nil>", "<nil> <nil>\n"},
      {{}, "", "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tmpl::Sprint(c.args), c.print);
    EXPECT_EQ(tmpl::Sprintln(c.args), c.println);
  }
}

}  // namespace
