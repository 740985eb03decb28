/*
 * Turns values into text by the rules of Go's fmt verbs and appends it to a caller's string. A
 * Printer holds that string and the flags of the current directive; PrintValue picks a formatter
 * by the value's kind, and lists, maps and records call it again for their elements at a greater
 * depth. AppendSprintf parses a format and must fill the flags before it hands an argument to the
 * Printer, and reset them for the next directive. AppendSprint and AppendSprintln use default
 * flags. Value::AppendTo writes strings, ints, bools and floats directly and leaves other kinds to
 * the Printer.
 */
#include "pkg/tmpl/print.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "pkg/tmpl/output.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl {

namespace {

// Indexes 0 to 15 are the digits; index 16 is the letter of the 0x prefix, so that the prefix
// follows the case of the digits.
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// The state of one directive. The present flags tell a missing number from a zero one: "%.0f" has
// prec 0 with prec_present set, "%f" has it clear. For the verb v, the parser moves plus and sharp
// to plus_v and sharp_v, so that "%+v" names record fields without also putting a sign on the
// numbers inside.
struct Flags {
  bool plus = false;
  bool minus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  bool plus_v = false;
  bool sharp_v = false;
  bool wid_present = false;
  bool prec_present = false;
  int wid = 0;
  int prec = 0;
};

// Appends to a string it does not own, which must outlive it. The flags stay as they are across
// nested values, so a width or precision applies to each element of a list and not to the list as
// a whole; a method that changes a flag for its own use has to put it back.
class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  Flags f;

  void PrintArg(const Value& v, char32_t verb) { PrintValue(v, verb, 0); }

  // The width counts runes, not bytes: a two-byte letter under "%5s" gets four spaces.
  void Pad(std::string_view s) {
    if (!f.wid_present || f.wid == 0) {
      out_ += s;
      return;
    }
    int width = f.wid - static_cast<int>(RuneCount(s));
    if (!f.minus) {
      WritePadding(width);
      out_ += s;
    } else {
      out_ += s;
      WritePadding(width);
    }
  }

  void WritePadding(int n) {
    if (n <= 0) return;
    // Zeros go only on the left. Zeros to the right of a left-aligned number would change its
    // value, so minus wins over zero.
    out_.append(static_cast<size_t>(n), f.zero && !f.minus ? '0' : ' ');
  }

  void WriteVerb(char32_t verb) { AppendRune(out_, verb); }

  // Writes "%!verb(type=value)", or "%!verb(<nil>)" for null. The value is printed again with v,
  // which each kind accepts, so this cannot recurse without end. A new kind must accept v too.
  void BadVerb(const Value& v, char32_t verb) {
    out_ += "%!";
    WriteVerb(verb);
    out_ += '(';
    if (v.IsNull()) {
      out_ += "<nil>";
    } else {
      out_ += v.TypeName();
      out_ += '=';
      PrintValue(v, 'v', 0);
    }
    out_ += ')';
  }

  // A depth of 0 is the argument itself, and anything greater is a value inside a list, map or
  // record. Depth decides two cases: a null under a verb other than v is an error at the top but
  // prints <nil> inside, so "%d" of a list holding null gives [<nil>]; and a pointer to a record
  // shows its fields only at the top.
  void PrintValue(const Value& v, char32_t verb, int depth) {
    // T is answered before the kind is looked at, so it names the type of a whole list and never
    // reaches the elements.
    if (verb == 'T') {
      PadNoZero(v.IsNull() ? "<nil>" : v.TypeName());
      return;
    }
    switch (v.kind()) {
      case Kind::kNull:
        if (verb == 'v' || depth > 0) {
          PadNoZero("<nil>");
        } else {
          BadVerb(v, verb);
        }
        return;
      case Kind::kBool:
        if (verb == 't' || verb == 'v') {
          Pad(v.AsBool() ? "true" : "false");
        } else {
          BadVerb(v, verb);
        }
        return;
      case Kind::kInt:
        // The cast keeps the bit pattern; the true passed along tells FmtInteger to read the sign
        // back from it.
        FmtIntegerVerb(v, static_cast<uint64_t>(v.AsInt()), true, verb);
        return;
      case Kind::kFloat:
        FmtFloatVerb(v, v.AsFloat(), verb);
        return;
      case Kind::kList:
        PrintList(v, verb, depth);
        return;
      case Kind::kMap:
        PrintMap(v, verb, depth);
        return;
      case Kind::kInstant:
        PrintInstant(v, verb);
        return;
      case Kind::kRecord:
        PrintRecord(v, verb, depth);
        return;
      case Kind::kFunc:
        FmtPointer(v, reinterpret_cast<uintptr_t>(&v.AsFunction()), verb);
        return;
      default:
        FmtStringVerb(v, v.AsString(), verb);
        return;
    }
  }

 private:
  // Pads with spaces even under the zero flag, for text such as <nil> and for numbers that already
  // hold their zeros. The flag is restored because later elements of the same list or record still
  // need it.
  void PadNoZero(std::string_view s) {
    bool zero = f.zero;
    f.zero = false;
    Pad(s);
    f.zero = zero;
  }

  void PrintList(const Value& v, char32_t verb, int depth) {
    if (verb == 'p') {
      FmtPointer(v, reinterpret_cast<uintptr_t>(v.AsList().data()), verb);
      return;
    }
    if (f.sharp_v)
      out_ += "[]interface {}{";
    else
      out_ += '[';
    bool first = true;
    for (const Value& e : v.AsList()) {
      if (!first) out_ += f.sharp_v ? ", " : " ";
      first = false;
      PrintValue(e, verb, depth + 1);
    }
    out_ += f.sharp_v ? '}' : ']';
  }

  void PrintMap(const Value& v, char32_t verb, int depth) {
    if (verb == 'p') {
      FmtPointer(v, reinterpret_cast<uintptr_t>(&v.AsMap()), verb);
      return;
    }
    out_ += f.sharp_v ? "map[string]interface {}{" : "map[";
    bool first = true;
    for (const auto& [key, value] : v.AsMap()) {
      if (!first) out_ += f.sharp_v ? ", " : " ";
      first = false;
      // The key becomes a Value without a copy of its text: the shared_ptr points at the key but
      // shares ownership of the map's object, which keeps the key alive for as long as that Value
      // lives.
      PrintValue(Value::FromString(std::shared_ptr<const std::string>(v.shared_object(), &key)),
                 verb, depth + 1);
      out_ += ':';
      PrintValue(value, verb, depth + 1);
    }
    out_ += f.sharp_v ? '}' : ']';
  }

  void PrintInstant(const Value& v, char32_t verb) {
    switch (verb) {
      case 'v':
      case 's':
      case 'q':
      case 'x':
      case 'X':
        FmtString(FormatInstant(v.AsInstant()), verb);
        return;
      default:
        // The instant is passed as its formatted text, so the error message shows that text.
        BadVerb(Value(FormatInstant(v.AsInstant())), verb);
        return;
    }
  }

  void PrintRecord(const Value& v, char32_t verb, int depth) {
    if (v.is_pointer()) {
      // Only the outermost pointer is followed, as "&{...}"; one inside another value prints as an
      // address. This also ends the printing of records that point back to themselves.
      if (depth == 0 && v.record_object() != nullptr && verb != 'p') {
        out_ += '&';
        PrintFields(v, verb, depth + 1);
        return;
      }
      // A null pointer arrives here as address 0, which v prints as <nil>.
      FmtPointer(v, reinterpret_cast<uintptr_t>(v.record_object()), verb);
      return;
    }
    if (v.record_object() == nullptr) {  // a record value built from a null pointer
      PadNoZero("<nil>");
      return;
    }
    PrintFields(v, verb, depth + 1);
  }

  void PrintFields(const Value& v, char32_t verb, int depth) {
    const RecordType* type = v.record_type();
    if (f.sharp_v) out_ += type->name;
    out_ += '{';
    bool first = true;
    for (const RecordField& field : type->fields) {
      if (!first) out_ += f.sharp_v ? ", " : " ";
      first = false;
      if (f.plus_v || f.sharp_v) {
        out_ += field.name;
        out_ += ':';
      }
      PrintValue(field.get(v.shared_object()), verb, depth);
    }
    out_ += '}';
  }

  void FmtPointer(const Value& v, uintptr_t address, char32_t verb) {
    switch (verb) {
      case 'v':
        if (address == 0) {
          PadNoZero("<nil>");
        } else {
          Fmt0x64(address, !f.sharp);
        }
        return;
      case 'p':
        Fmt0x64(address, !f.sharp);
        return;
      case 'b':
      case 'o':
      case 'd':
      case 'x':
      case 'X':
        FmtIntegerVerb(v, address, false, verb);
        return;
      default:
        BadVerb(v, verb);
        return;
    }
  }

  // The sharp flag is borrowed to ask FmtInteger for the 0x prefix. Callers pass !f.sharp, so the
  // prefix is there by default and "%#p" drops it.
  void Fmt0x64(uint64_t v, bool leading0x) {
    bool sharp = f.sharp;
    f.sharp = leading0x;
    FmtInteger(v, 16, false, 'v', kLowerDigits);
    f.sharp = sharp;
  }

  void FmtIntegerVerb(const Value& v, uint64_t u, bool is_signed, char32_t verb) {
    switch (verb) {
      case 'v':
      case 'd':
        FmtInteger(u, 10, is_signed, verb, kLowerDigits);
        return;
      case 'b':
        FmtInteger(u, 2, is_signed, verb, kLowerDigits);
        return;
      case 'o':
      case 'O':
        FmtInteger(u, 8, is_signed, verb, kLowerDigits);
        return;
      case 'x':
        FmtInteger(u, 16, is_signed, verb, kLowerDigits);
        return;
      case 'X':
        FmtInteger(u, 16, is_signed, verb, kUpperDigits);
        return;
      case 'c':
        FmtC(u);
        return;
      case 'q':
        FmtQc(u);
        return;
      case 'U':
        FmtUnicode(u);
        return;
      default:
        BadVerb(v, verb);
        return;
    }
  }

  // Builds the number from its last digit back to its sign at the end of a buffer, then pads it.
  // Negative numbers are written as a sign and a magnitude in every base, so -255 under "%x" gives
  // -ff.
  void FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, std::string_view digits) {
    bool negative = is_signed && static_cast<int64_t>(u) < 0;
    // Negation in unsigned arithmetic also holds for the smallest int64, whose magnitude does not
    // fit a signed one.
    if (negative) u = ~u + 1;
    int prec = 0;
    if (f.prec_present) {
      prec = f.prec;
      // An explicit precision of 0 prints the value 0 as no digits at all: "%5.0d" gives five
      // spaces.
      if (prec == 0 && u == 0) {
        bool zero = f.zero;
        f.zero = false;
        WritePadding(f.wid);
        f.zero = zero;
        return;
      }
    } else if (f.zero && !f.minus && f.wid_present) {
      // Zero padding is done as a precision, so that the zeros fall between the sign and the
      // digits. For -42 under "%05d", prec is 5, less one for the sign, so 42 becomes 0042 and the
      // result is -0042.
      prec = f.wid;
      if (negative || f.plus || f.space) --prec;
    }
    char small[128];
    std::string big;
    int size = sizeof small;
    char* buf = small;
    // The 72 spare bytes cover the longest number without precision: 64 binary digits, a sign and
    // the prefixes. A precision above 56 therefore moves to the heap buffer; without this the
    // backward writes would run off the front.
    if (prec + 72 > size) {
      size = prec + 72;
      big.resize(size);
      buf = big.data();
    }
    int i = size;
    do {
      buf[--i] = digits[u % base];
      u /= base;
    } while (u != 0);
    while (prec > size - i)
      buf[--i] = '0';
    // Prefixes are written back to front, letter first and then 0. In octal the prefix is a bare
    // 0, left out when the digits already start with one.
    if (f.sharp) {
      if (base == 2) {
        buf[--i] = 'b';
        buf[--i] = '0';
      } else if (base == 8 && buf[i] != '0') {
        buf[--i] = '0';
      } else if (base == 16) {
        buf[--i] = digits[16];
        buf[--i] = '0';
      }
    }
    if (verb == 'O') {
      buf[--i] = 'o';
      buf[--i] = '0';
    }
    if (negative)
      buf[--i] = '-';
    else if (f.plus)
      buf[--i] = '+';
    else if (f.space)
      buf[--i] = ' ';
    // A precision turns off zero padding: 5 under "%08.3d" becomes 005 with five spaces before it.
    PadNoZero(std::string_view(buf + i, size - i));
  }

  void FmtC(uint64_t c) {
    // A negative int was cast to a huge unsigned number, so it also falls above the last code
    // point and becomes U+FFFD.
    char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
    std::string s;
    AppendRune(s, r);
    Pad(s);
  }

  void FmtQc(uint64_t c) {
    char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
    // Surrogates are not characters of their own, so they are quoted as U+FFFD too.
    if (r >= 0xD800 && r <= 0xDFFF) r = 0xFFFD;
    std::string s;
    if (f.sharp && IsPrint(r)) {
      s += '\'';
      AppendRune(s, r);
      s += '\'';
    } else {
      s += '\'';
      AppendEscapedRune(s, r, '\'', f.plus);
      s += '\'';
    }
    Pad(s);
  }

  void FmtUnicode(uint64_t u) {
    std::string s = "U+";
    std::string hex;
    uint64_t v = u;
    do {
      hex.insert(hex.begin(), kUpperDigits[v % 16]);
      v /= 16;
    } while (v != 0);
    // At least four digits, and a precision can only raise that: 31 gives U+001F, and "%#U" of 65
    // gives U+0041 'A'.
    int prec = f.prec_present && f.prec > 4 ? f.prec : 4;
    while (static_cast<int>(hex.size()) < prec)
      hex.insert(hex.begin(), '0');
    s += hex;
    if (f.sharp && u <= 0x10FFFF && IsPrint(static_cast<char32_t>(u))) {
      s += " '";
      AppendRune(s, static_cast<char32_t>(u));
      s += '\'';
    }
    PadNoZero(s);
  }

  void FmtFloatVerb(const Value& v, double x, char32_t verb) {
    // A negative precision means that none was given; f and e replace it with 6, and an explicit
    // precision overrides both.
    int prec = -1;
    char c;
    switch (verb) {
      case 'v':
        c = 'g';
        break;
      case 'g':
      case 'G':
      case 'x':
      case 'X':
      case 'b':
        c = static_cast<char>(verb);
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
        c = static_cast<char>(verb);
        prec = 6;
        break;
      default:
        BadVerb(v, verb);
        return;
    }
    if (f.prec_present) prec = f.prec;
    std::string num;
    AppendSignedFloat(num, x, c, prec);
    if (f.sharp && c != 'b' && num[1] != 'I' && num[1] != 'N') Sharp(num, c, prec);
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      std::string_view s = num;
      // NaN loses its sign unless plus or space asked for one. An infinity keeps its sign, plus
      // included.
      if (num[1] == 'N' && !f.space && !f.plus) s.remove_prefix(1);
      PadNoZero(s);
      return;
    }
    if (f.plus || num[0] != '+') {
      // The sign goes out before the zeros: with width 8, "-3.14" becomes -0003.14. Plain Pad
      // would put the zeros in front of the sign.
      if (f.zero && !f.minus && f.wid_present && f.wid > static_cast<int>(num.size())) {
        out_ += num[0];
        WritePadding(f.wid - static_cast<int>(num.size()));
        out_.append(num, 1);
        return;
      }
      Pad(num);
      return;
    }
    Pad(std::string_view(num).substr(1));
  }

  // Go's '#' flag on a float (every verb but %b): a decimal point always, and %g, %G and %x
  // keep trailing zeros up to the precision (6 when none is given). As in Go, the 'x' of
  // "0x" counts as a digit. num starts with its sign.
  static void Sharp(std::string& num, char verb, int prec) {
    // Counts the significant digits still owed. With "+0.05" and a precision of 3, the zeros
    // before the 5 don't count, the 5 leaves 2, and the result is +0.0500.
    int digits = 0;
    if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec < 0 ? 6 : prec;
    std::string tail;
    bool has_point = false;
    bool saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        has_point = true;
        continue;
      }
      // The exponent is set aside so that the point and zeros go before it. Under x an e is a hex
      // digit, and only p starts the exponent.
      if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        tail = num.substr(i);
        num.resize(i);
        break;
      }
      if (c != '0') saw_nonzero = true;
      if (saw_nonzero) --digits;
    }
    if (!has_point) {
      if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 counts once
      num += '.';
    }
    if (digits > 0) num.append(static_cast<size_t>(digits), '0');
    num += tail;
  }

  void FmtStringVerb(const Value& v, std::string_view s, char32_t verb) {
    switch (verb) {
      case 'v':
        if (f.sharp_v) {
          FmtQ(s);
        } else {
          FmtS(s);
        }
        return;
      case 's':
        FmtS(s);
        return;
      case 'x':
        FmtSx(s, kLowerDigits);
        return;
      case 'X':
        FmtSx(s, kUpperDigits);
        return;
      case 'q':
        FmtQ(s);
        return;
      default:
        BadVerb(v, verb);
        return;
    }
  }

  void FmtString(std::string_view s, char32_t verb) { FmtStringVerb(Value(), s, verb); }

  // Cuts the text to prec runes, so a multi-byte character is never split. An i that reaches the
  // end means the text was short enough.
  std::string_view Truncate(std::string_view s) {
    if (!f.prec_present) return s;
    int n = f.prec;
    for (size_t i = 0; i < s.size();) {
      if (n-- <= 0) return s.substr(0, i);
      int w;
      DecodeRune(s, i, w);
      i += w;
    }
    return s;
  }

  void FmtS(std::string_view s) { Pad(Truncate(s)); }

  void FmtQ(std::string_view s) {
    s = Truncate(s);
    if (f.sharp && CanBackquote(s)) {
      std::string q = "`";
      q += s;
      q += '`';
      Pad(q);
      return;
    }
    Pad(QuoteWith(s, '"', f.plus));
  }

  // Writes each byte as two hex digits. Here the precision counts input bytes, not runes or hex
  // digits: "%.1x" of "ab" gives 61.
  void FmtSx(std::string_view s, std::string_view digits) {
    int length = static_cast<int>(s.size());
    if (f.prec_present && f.prec < length) length = f.prec;
    int width = 2 * length;
    if (width > 0) {
      // The output length is worked out first because the bytes go straight to out_ and not
      // through Pad. For "ab", "% #x" needs 2*2*2 plus one space, 9 in all, as in "0x61 0x62";
      // "%#x" has a single prefix and needs 6, as in 0x6162.
      if (f.space) {
        if (f.sharp) width *= 2;
        width += length - 1;
      } else if (f.sharp) {
        width += 2;
      }
    } else {
      if (f.wid_present) WritePadding(f.wid);
      return;
    }
    if (f.wid_present && f.wid > width && !f.minus) WritePadding(f.wid - width);
    if (f.sharp) {
      out_ += '0';
      out_ += digits[16];
    }
    for (int i = 0; i < length; ++i) {
      if (f.space && i > 0) {
        out_ += ' ';
        if (f.sharp) {
          out_ += '0';
          out_ += digits[16];
        }
      }
      unsigned char c = static_cast<unsigned char>(s[i]);
      out_ += digits[c >> 4];
      out_ += digits[c & 0xF];
    }
    if (f.wid_present && f.wid > width && f.minus) WritePadding(f.wid - width);
  }

  std::string& out_;
};

bool TooLarge(int x) {
  return x > 1000000 || x < -1000000;
}

// Go's parsenum: digits from start; isnum is false when there are none.
int ParseNum(std::string_view s, size_t& i, bool& isnum) {
  int num = 0;
  isnum = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Checked before each further digit, so the largest number that gets through is 10000009, well
    // within an int. One digit more moves i to the end of s, which drops the rest of the format,
    // and AppendSprintf then reports NOVERB.
    if (TooLarge(num)) {
      isnum = false;
      i = s.size();
      return 0;
    }
    num = num * 10 + (s[i] - '0');
    isnum = true;
    ++i;
  }
  return num;
}

// Reads the number for a "*" width or precision. The argument is used up even when it is not an
// int or is out of range, so the verb takes the one after it; num is 0 on failure.
bool IntFromArg(std::span<const Value> args, size_t& arg, int& num) {
  bool ok = false;
  num = 0;
  if (arg < args.size()) {
    if (args[arg].kind() == Kind::kInt) {
      int64_t v = args[arg].AsInt();
      ok = v >= -1000000 && v <= 1000000;
      num = ok ? static_cast<int>(v) : 0;
    }
    ++arg;
  }
  return ok;
}

}  // namespace

// Gives date, time, offset and zone, as in "2024-03-01 12:00:00.5 +0200 +0200". The instant is
// shifted by its offset first, so the calendar fields are local time. An empty zone name is
// replaced by the numeric offset, which then appears twice.
std::string FormatInstant(const Instant& t) {
  using namespace std::chrono;
  auto local = t.time + seconds(t.offset_seconds);
  // Rounding down, not toward zero, keeps the time of day positive for instants before 1970.
  auto day = floor<days>(local);
  year_month_day ymd(day);
  auto in_day = local - day;
  auto h = duration_cast<hours>(in_day);
  auto m = duration_cast<minutes>(in_day - h);
  auto s = duration_cast<seconds>(in_day - h - m);
  auto ns = duration_cast<nanoseconds>(in_day - h - m - s).count();
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d",
                        static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day()), static_cast<int>(h.count()),
                        static_cast<int>(m.count()), static_cast<int>(s.count()));
  std::string out(buf, n);
  if (ns != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(ns));
    std::string_view f = frac;
    // Since ns is not 0, some digit is not 0 either, and the loop stops before it reaches the
    // point: 500000000 ns gives .5.
    while (f.back() == '0')
      f.remove_suffix(1);
    out += f;
  }
  int off = t.offset_seconds;
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off first so that the division and remainder give positive parts: -19800
  // seconds gives -0530.
  if (off < 0) off = -off;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", sign, off / 3600, (off / 60) % 60);
  out += ' ';
  out += zone;
  out += ' ';
  out += t.zone.empty() ? std::string(zone) : t.zone;
  return out;
}

// Puts a space between two arguments only when neither is a string: 1, 2, "a", 3 gives "1 2a3".
void AppendSprint(std::string& out, std::span<const Value> args) {
  Printer p(out);
  bool prev_string = false;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_string = args[i].IsStringKind();
    if (i > 0 && !is_string && !prev_string) out += ' ';
    p.PrintArg(args[i], 'v');
    prev_string = is_string;
  }
}

std::string Sprint(std::span<const Value> args) {
  std::string out;
  AppendSprint(out, args);
  return out;
}

// Unlike AppendSprint, separates all arguments with a space, strings included, and ends the line.
void AppendSprintln(std::string& out, std::span<const Value> args) {
  Printer p(out);
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    p.PrintArg(args[i], 'v');
  }
  out += '\n';
}

std::string Sprintln(std::span<const Value> args) {
  std::string out;
  AppendSprintln(out, args);
  return out;
}

namespace {

// The position in the arguments during one AppendSprintf call. good_arg_num is reset for each
// directive, while reordered stays set for the rest of the call once an index has been seen.
struct ArgState {
  size_t arg = 0;
  bool reordered = false;
  bool good_arg_num = true;
};

// Go's argNumber: an explicit "[n]" index at format[i].
bool ArgNumber(ArgState& st, std::string_view format, size_t& i, size_t num_args) {
  // Indexes count from 1, so "[2]" selects args[1] and moves i past three characters. A bad or
  // out-of-range index leaves st.arg alone and clears good_arg_num, which turns the directive into
  // BADINDEX. Without a closing bracket only the "[" is skipped.
  if (i >= format.size() || format[i] != '[') return false;
  st.reordered = true;
  std::string_view rest = format.substr(i);
  size_t width = 1;
  bool ok = false;
  int index = 0;
  if (rest.size() >= 3) {
    for (size_t k = 1; k < rest.size(); ++k) {
      if (rest[k] == ']') {
        size_t j = 1;
        bool isnum;
        int n = ParseNum(rest.substr(0, k), j, isnum);
        if (!isnum || j != k) {
          width = k + 1;
        } else {
          index = n - 1;
          width = k + 1;
          ok = true;
        }
        break;
      }
    }
  }
  if (ok && index >= 0 && static_cast<size_t>(index) < num_args) {
    st.arg = static_cast<size_t>(index);
    i += width;
    return true;
  }
  st.good_arg_num = false;
  i += width;
  // True for a well-formed index that is out of range, so the caller still knows that an index
  // stood here.
  return ok;
}

}  // namespace

// Copies plain text through and handles one directive per turn of the loop. Errors are written
// into the output as "%!..." and parsing goes on, so a bad directive does not lose the text after
// it.
void AppendSprintf(std::string& out, std::string_view format, std::span<const Value> args) {
  Printer p(out);
  ArgState st;
  size_t end = format.size();
  for (size_t i = 0; i < end;) {
    st.good_arg_num = true;
    size_t lasti = i;
    while (i < end && format[i] != '%')
      ++i;
    if (i > lasti) out.append(format, lasti, i - lasti);
    if (i >= end) break;
    ++i;
    p.f = Flags{};
    bool simple_done = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        p.f.sharp = true;
      } else if (c == '0') {
        // Minus wins in either order: a 0 after it is ignored, and a minus after a 0 clears the
        // flag.
        p.f.zero = !p.f.minus;
      } else if (c == '+') {
        p.f.plus = true;
      } else if (c == '-') {
        p.f.minus = true;
        p.f.zero = false;
      } else if (c == ' ') {
        p.f.space = true;
      } else {
        // The short way for directives with no width, precision or index, such as "%d" or "%+v".
        // When the arguments have run out, it falls through to the full parse, which reports
        // MISSING.
        if (c >= 'a' && c <= 'z' && st.arg < args.size()) {
          if (c == 'v') {
            p.f.sharp_v = p.f.sharp;
            p.f.sharp = false;
            p.f.plus_v = p.f.plus;
            p.f.plus = false;
          }
          p.PrintArg(args[st.arg], static_cast<char32_t>(c));
          ++st.arg;
          ++i;
          simple_done = true;
        }
        break;
      }
    }
    if (simple_done) continue;

    bool after_index = ArgNumber(st, format, i, args.size());
    if (i < end && format[i] == '*') {
      ++i;
      p.f.wid_present = IntFromArg(args, st.arg, p.f.wid);
      if (!p.f.wid_present) out += "%!(BADWIDTH)";
      // A negative width from an argument means left alignment: -5 acts like "%-5d".
      if (p.f.wid < 0) {
        p.f.wid = -p.f.wid;
        p.f.minus = true;
        p.f.zero = false;
      }
      after_index = false;
    } else {
      p.f.wid = ParseNum(format, i, p.f.wid_present);
      // An index must stand right before a "*" or the verb. In "%[2]5d" a width follows it, so the
      // directive becomes BADINDEX.
      if (after_index && p.f.wid_present) st.good_arg_num = false;
    }

    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) st.good_arg_num = false;
      after_index = ArgNumber(st, format, i, args.size());
      if (i < end && format[i] == '*') {
        ++i;
        p.f.prec_present = IntFromArg(args, st.arg, p.f.prec);
        if (p.f.prec < 0) {
          p.f.prec = 0;
          p.f.prec_present = false;
        }
        if (!p.f.prec_present) out += "%!(BADPREC)";
        after_index = false;
      } else {
        p.f.prec = ParseNum(format, i, p.f.prec_present);
        // A point with no digits after it is a precision of 0, so "%.f" acts like "%.0f".
        if (!p.f.prec_present) {
          p.f.prec = 0;
          p.f.prec_present = true;
        }
      }
    }

    // Reads an index placed right before the verb, as in "%6.2[1]f", unless one was just read
    // there.
    if (!after_index) after_index = ArgNumber(st, format, i, args.size());

    if (i >= end) {
      out += "%!(NOVERB)";
      break;
    }
    int size;
    char32_t verb = DecodeRune(format, i, size);
    i += size;

    // Tested before the argument checks, because "%%" takes no argument and must work when none
    // are left.
    if (verb == '%') {
      out += '%';
    } else if (!st.good_arg_num) {
      out += "%!";
      AppendRune(out, verb);
      out += "(BADINDEX)";
    } else if (st.arg >= args.size()) {
      out += "%!";
      AppendRune(out, verb);
      out += "(MISSING)";
    } else {
      if (verb == 'v') {
        p.f.sharp_v = p.f.sharp;
        p.f.sharp = false;
        p.f.plus_v = p.f.plus;
        p.f.plus = false;
      }
      p.PrintArg(args[st.arg], verb);
      ++st.arg;
    }
  }

  // Reports the arguments that no directive used. Once an index has been used, skipping arguments
  // may be intended, so nothing is reported. The flags are reset so that the last directive's
  // width does not shape this list.
  if (!st.reordered && st.arg < args.size()) {
    p.f = Flags{};
    out += "%!(EXTRA ";
    for (size_t k = st.arg; k < args.size(); ++k) {
      if (k > st.arg) out += ", ";
      if (args[k].IsNull()) {
        out += "<nil>";
      } else {
        out += args[k].TypeName();
        out += '=';
        p.PrintArg(args[k], 'v');
      }
    }
    out += ')';
  }
}

std::string Sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  AppendSprintf(out, format, args);
  return out;
}

std::string Value::ToString() const {
  std::string out;
  AppendTo(out);
  return out;
}

// Must give the same text as the Printer with v and no flags; the direct cases skip the flag and
// padding work for the common kinds.
void Value::AppendTo(std::string& out) const {
  if (IsStringKind()) {
    AppendOutput(out, AsString());
    return;
  }
  switch (kind_) {
    case Kind::kInt:
      AppendDecimal(out, scalar_.i);
      return;
    case Kind::kBool:
      out += scalar_.b ? "true" : "false";
      return;
    case Kind::kFloat: {
      double f = scalar_.f;
      // The second call runs when the first returns false, so a false return must leave out
      // unchanged or the number would appear twice.
      if (!AppendPlainFloat(out, f)) AppendFloat(out, f);
      return;
    }
    default: {
      Printer p(out);
      p.PrintArg(*this, 'v');
      return;
    }
  }
}

}  // namespace tmpl
