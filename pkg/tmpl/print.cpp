#include "pkg/tmpl/print.hpp"

#include <algorithm>
#include <bit>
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

constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// Go's unicode.IsPrint, approximated outside Latin-1 by excluding the format and separator
// characters that matter in practice.
bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r < 0xA1) return false;  // C1 controls and the no-break space
  if (r == 0xAD) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if ((r >= 0x200B && r <= 0x200F) || (r >= 0x2028 && r <= 0x202E) ||
      (r >= 0x2060 && r <= 0x206F) || r == 0xFEFF || r == 0xFFFE || r == 0xFFFF) {
    return false;
  }
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  return r <= 0x10FFFF;
}

void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kLowerDigits[(v >> shift) & 0xF];
}

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (ascii_only ? (r < 0x80 && IsPrint(r)) : IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

std::string QuoteWith(std::string_view s, char quote, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (size_t i = 0; i < s.size();) {
    int w;
    char32_t r = DecodeRune(s, i, w);
    if (w == 1 && r == 0xFFFD) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      AppendEscapedRune(out, r, quote, ascii_only);
    }
    i += w;
  }
  out += quote;
  return out;
}

bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    int w;
    char32_t r = DecodeRune(s, i, w);
    if (w == 1 && r == 0xFFFD) return false;
    if (r == 0xFEFF || r == '`') return false;
    if ((r < ' ' && r != '\t') || r == 0x7F) return false;
    i += w;
  }
  return true;
}

// ---- floats ---------------------------------------------------------------------------

// The decimal digits of |f| and the position of the decimal point (Go's decimalSlice).
// A double's exact decimal expansion has at most 767 significant digits, so rounding to
// kMaxDigits loses nothing: a precision beyond it only adds zeros, which the formatters
// write themselves.
constexpr int kMaxDigits = 800;
struct Decimal {
  char digits[kMaxDigits];
  int nd = 0;  // number of digits
  int dp = 0;  // decimal point: value is 0.d1d2d3... * 10^dp
};

// The powers of ten a short decimal may have places for; each is exact as a double.
constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A decimal m / 10^k with m below 10^15 that reads back as a (a >= 0), with the fewest
// places k: then m's digits are a's shortest, since no two decimals of at most 15
// significant digits read as the same double. m is a * 10^k rounded; a product further
// from m than two roundings can be (a relative 2^-52) cannot be one, which saves most of the
// divisions that check. Prices, measures and counts are mostly of this form; false for the
// rest.
bool FindShortDecimal(double a, uint64_t& mantissa, size_t& places) {
  constexpr double kLimit = 1e15;
  // Adding and taking away 2^52 rounds a smaller non-negative double to an integer.
  constexpr double kRound = 4503599627370496.0;
  constexpr double kTwoRoundings = 4.5e-16;
  for (size_t k = 0; k < std::size(kPow10); ++k) {
    const double x = a * kPow10[k];
    if (!(x < kLimit)) return false;
    const double m = (x + kRound) - kRound;
    if (std::fabs(x - m) > x * kTwoRoundings || m / kPow10[k] != a) continue;
    mantissa = static_cast<uint64_t>(m);
    places = k;
    return true;
  }
  return false;
}

// The digits of |f| from FindShortDecimal; false (and `d` untouched) when it finds none.
bool ShortDecimal(double f, Decimal& d) {
  uint64_t mantissa;
  size_t places;
  if (!FindShortDecimal(std::fabs(f), mantissa, places)) return false;
  char buf[20];
  int n = 0;
  for (; mantissa != 0; mantissa /= 10)
    buf[n++] = static_cast<char>('0' + mantissa % 10);
  int trailing_zeros = 0;
  while (trailing_zeros < n && buf[trailing_zeros] == '0')
    ++trailing_zeros;
  d.nd = n - trailing_zeros;
  for (int i = 0; i < d.nd; ++i)
    d.digits[i] = buf[n - 1 - i];
  d.dp = d.nd == 0 ? 0 : n - static_cast<int>(places);
  return true;
}

// significant < 0: the shortest digits that read back; otherwise exactly that many digits,
// with trailing zeros trimmed.
Decimal ToDecimal(double f, int significant) {
  Decimal d;
  if (significant < 0 && ShortDecimal(f, d)) return d;
  // "d." and the digits, then "e-308" at the most.
  char buf[kMaxDigits + 16];
  std::to_chars_result r =
      significant < 0
          ? std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific)
          : std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific,
                          std::min(significant, kMaxDigits) - 1);
  if (r.ec != std::errc()) return d;  // cannot happen with room for every digit: reads as 0
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.nd++] = *p;
  }
  // The exponent after 'e': a sign and two or three digits.
  bool negative_exp = p + 1 < r.ptr && p[1] == '-';
  int exp = 0;
  for (const char* q = p + 2; q < r.ptr; ++q)
    exp = exp * 10 + (*q - '0');
  if (negative_exp) exp = -exp;
  while (d.nd > 0 && d.digits[d.nd - 1] == '0')
    --d.nd;
  d.dp = d.nd == 0 ? 0 : exp + 1;
  return d;
}

void AppendExponent(std::string& out, char e, int exp) {
  out += e;
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// Go's %e digits: d.ddd with prec places, zeros past the known digits.
void FmtE(std::string& out, const Decimal& d, int prec, char e) {
  out += d.nd > 0 ? d.digits[0] : '0';
  if (prec > 0) {
    out += '.';
    const int known = std::min(prec, d.nd - 1);
    if (known > 0) out.append(d.digits + 1, static_cast<size_t>(known));
    out.append(static_cast<size_t>(prec - std::max(known, 0)), '0');
  }
  AppendExponent(out, e, d.nd == 0 ? 0 : d.dp - 1);
}

void FmtF(std::string& out, const Decimal& d, int prec) {
  // The length is known ahead: write the digits in place rather than one append each.
  size_t length = static_cast<size_t>(std::max(d.dp, 1)) + (prec > 0 ? 1 + prec : 0);
  size_t at = out.size();
  out.resize(at + length);
  char* o = out.data() + at;
  if (d.dp > 0) {
    for (int i = 0; i < d.dp; ++i)
      *o++ = i < d.nd ? d.digits[i] : '0';
  } else {
    *o++ = '0';
  }
  if (prec > 0) {
    *o++ = '.';
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      *o++ = (j >= 0 && j < d.nd) ? d.digits[j] : '0';
    }
  }
}

// Go's strconv.FormatFloat(|f|, 'g', prec, 64) for finite f; prec < 0 is the shortest form.
void FmtG(std::string& out, double f, int prec, char e) {
  bool shortest = prec < 0;
  if (prec == 0) prec = 1;
  Decimal d = ToDecimal(f, shortest ? -1 : prec);
  if (shortest) prec = d.nd;
  int eprec = prec;
  if (eprec > d.nd && d.nd >= d.dp) eprec = d.nd;
  if (shortest) eprec = 6;
  // Zero has no digits and the point at 0: its exponent here is -1, so it prints as "0".
  const int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    if (prec > d.nd) prec = d.nd;
    FmtE(out, d, prec - 1, e);
    return;
  }
  if (prec > d.dp) prec = d.nd;
  FmtF(out, d, std::max(prec - d.dp, 0));
}

// Go's strconv.FormatFloat(|f|, 'e', prec, 64); prec < 0 is the shortest form.
void FmtFixedE(std::string& out, double f, int prec, char e) {
  const Decimal d = ToDecimal(f, prec < 0 ? -1 : prec + 1);
  FmtE(out, d, prec < 0 ? std::max(d.nd - 1, 0) : prec, e);
}

// Go's strconv.FormatFloat(|f|, 'f', prec, 64): every integer digit and prec places; prec < 0
// is the shortest form.
void FmtFixedF(std::string& out, double f, int prec) {
  if (prec < 0) {
    const Decimal d = ToDecimal(f, -1);
    FmtF(out, d, std::max(d.nd - d.dp, 0));
    return;
  }
  // Up to 309 integer digits, the point and the places.
  const size_t need = static_cast<size_t>(prec) + 320;
  char small[384];
  std::string big;
  char* buf = small;
  if (need > sizeof small) {
    big.resize(need);
    buf = big.data();
  }
  std::to_chars_result r =
      std::to_chars(buf, buf + need, std::fabs(f), std::chars_format::fixed, prec);
  if (r.ec != std::errc()) return;  // cannot happen with room for every digit
  out.append(buf, r.ptr);
}

// The sign-less fields of a double as Go's strconv takes them apart: value = mant * 2^(exp-52)
// with the implicit bit in mant for normal numbers.
void FloatBits(double f, uint64_t& mant, int& exp) {
  const auto bits = std::bit_cast<uint64_t>(f);
  exp = static_cast<int>((bits >> 52) & 0x7FF);
  mant = bits & ((uint64_t{1} << 52) - 1);
  if (exp == 0) {
    ++exp;  // subnormal
  } else {
    mant |= uint64_t{1} << 52;
  }
  exp -= 1023;
}

// Go's %b of a float: the decimal mantissa and the binary exponent, 4503599627370496p-52.
void FmtB(std::string& out, double f) {
  uint64_t mant;
  int exp;
  FloatBits(std::fabs(f), mant, exp);
  out += std::to_string(mant);
  out += 'p';
  exp -= 52;
  if (exp >= 0) out += '+';
  out += std::to_string(exp);
}

// Go's %x of a float: 0x1.8p+01, the leading digit 1 (0 for zero), the exponent in at least
// two digits; a precision below 15 rounds the fraction, a larger one pads it with zeros.
void FmtX(std::string& out, double f, int prec, bool upper) {
  uint64_t mant;
  int exp;
  FloatBits(std::fabs(f), mant, exp);
  if (mant == 0) exp = 0;
  // The leading 1 at bit 60; subnormals are normalised.
  constexpr uint64_t kOne = uint64_t{1} << 60;
  mant <<= 60 - 52;
  while (mant != 0 && (mant & kOne) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    const auto shift = static_cast<unsigned>(prec * 4);
    const uint64_t extra = (mant << shift) & (kOne - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (kOne >> 1)) ++mant;
    mant <<= 60 - shift;
    if ((mant & (kOne << 1)) != 0) {  // rounded up to 2
      mant >>= 1;
      ++exp;
    }
  }
  const std::string_view hex = upper ? kUpperDigits : kLowerDigits;
  out += '0';
  out += upper ? 'X' : 'x';
  out += static_cast<char>('0' + ((mant >> 60) & 1));
  mant <<= 4;  // past the leading digit
  if (prec < 0 && mant != 0) {
    out += '.';
    for (; mant != 0; mant <<= 4)
      out += hex[(mant >> 60) & 15];
  } else if (prec > 0) {
    out += '.';
    for (int i = 0; i < prec; ++i, mant <<= 4)
      out += hex[(mant >> 60) & 15];
  }
  out += upper ? 'P' : 'p';
  out += exp < 0 ? '-' : '+';
  if (exp < 0) exp = -exp;
  if (exp < 10) out += '0';
  out += std::to_string(exp);
}

// Appends the sign (always, '+' or '-') and the digits of f formatted with verb and prec
// (prec < 0: the verb's default), as strconv.AppendFloat does after fmt's sign slot.
void SignedFloat(std::string& out, double f, char verb, int prec) {
  if (std::isnan(f)) {
    out += "+NaN";
    return;
  }
  out += std::signbit(f) ? '-' : '+';
  if (std::isinf(f)) {
    out += "Inf";
    return;
  }
  switch (verb) {
    case 'e':
    case 'E':
      FmtFixedE(out, f, prec, verb);
      return;
    case 'f':
    case 'F':
      FmtFixedF(out, f, prec);
      return;
    case 'G':
      FmtG(out, f, prec, 'E');
      return;
    case 'x':
    case 'X':
      FmtX(out, f, prec, verb == 'X');
      return;
    case 'b':
      FmtB(out, f);
      return;
    default:
      FmtG(out, f, prec, 'e');
      return;
  }
}

// ---- the printer ----------------------------------------------------------------------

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

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  Flags f;

  void PrintArg(const Value& v, char32_t verb) { PrintValue(v, verb, 0); }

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
    out_.append(static_cast<size_t>(n), f.zero && !f.minus ? '0' : ' ');
  }

  void WriteVerb(char32_t verb) { AppendRune(out_, verb); }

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

  void PrintValue(const Value& v, char32_t verb, int depth) {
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
        BadVerb(Value(FormatInstant(v.AsInstant())), verb);
        return;
    }
  }

  void PrintRecord(const Value& v, char32_t verb, int depth) {
    if (v.is_pointer()) {
      if (depth == 0 && v.record_object() != nullptr && verb != 'p') {
        out_ += '&';
        PrintFields(v, verb, depth + 1);
        return;
      }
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

  void FmtInteger(uint64_t u, int base, bool is_signed, char32_t verb, std::string_view digits) {
    bool negative = is_signed && static_cast<int64_t>(u) < 0;
    if (negative) u = ~u + 1;
    int prec = 0;
    if (f.prec_present) {
      prec = f.prec;
      if (prec == 0 && u == 0) {
        bool zero = f.zero;
        f.zero = false;
        WritePadding(f.wid);
        f.zero = zero;
        return;
      }
    } else if (f.zero && !f.minus && f.wid_present) {
      prec = f.wid;
      if (negative || f.plus || f.space) --prec;
    }
    char small[128];
    std::string big;
    int size = sizeof small;
    char* buf = small;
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
    PadNoZero(std::string_view(buf + i, size - i));
  }

  void FmtC(uint64_t c) {
    char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
    std::string s;
    AppendRune(s, r);
    Pad(s);
  }

  void FmtQc(uint64_t c) {
    char32_t r = c > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(c);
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
    SignedFloat(num, x, c, prec);
    if (f.sharp && (c == 'g' || c == 'G') && num.find_first_of("IN") == std::string::npos) {
      SharpG(num, prec);
    }
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      std::string_view s = num;
      if (num[1] == 'N' && !f.space && !f.plus) s.remove_prefix(1);
      PadNoZero(s);
      return;
    }
    if (f.plus || num[0] != '+') {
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

  // %#g keeps trailing zeros up to the precision and always shows a decimal point.
  static void SharpG(std::string& num, int prec) {
    int digits = prec < 0 ? 6 : prec;
    size_t epos = num.find_first_of("eE");
    std::string tail = epos == std::string::npos ? "" : num.substr(epos);
    std::string body = num.substr(0, epos == std::string::npos ? num.size() : epos);
    bool saw_point = body.find('.') != std::string::npos;
    int sig = 0;
    bool nonzero = false;
    for (size_t i = 1; i < body.size(); ++i) {
      if (body[i] == '.') continue;
      if (body[i] != '0') nonzero = true;
      if (nonzero) ++sig;
    }
    if (!nonzero) sig = 1;
    if (!saw_point) body += '.';
    for (; sig < digits; ++sig)
      body += '0';
    num = body + tail;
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

  void FmtSx(std::string_view s, std::string_view digits) {
    int length = static_cast<int>(s.size());
    if (f.prec_present && f.prec < length) length = f.prec;
    int width = 2 * length;
    if (width > 0) {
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

std::string QuoteString(std::string_view s, bool ascii_only) {
  return QuoteWith(s, '"', ascii_only);
}

void AppendFloat(std::string& out, double f) {
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::signbit(f)) out += '-';
  if (std::isinf(f)) {
    out += std::signbit(f) ? "Inf" : "+Inf";
    return;
  }
  FmtG(out, f, -1, 'e');
}

bool AppendPlainFloat(std::string& out, double f) {
  const double a = std::fabs(f);
  // The shortest digits of such a value have a decimal exponent from -4 to 5, which %v
  // prints without an exponent; also false for zero and NaN.
  if (!(a >= 1e-4 && a < 1e6)) return false;
  uint64_t mantissa;
  size_t places;
  if (!FindShortDecimal(a, mantissa, places)) return false;
  const auto scale = static_cast<uint64_t>(kPow10[places]);
  // a is the double nearest mantissa / scale, whose 15 digits keep it from rounding across a
  // whole number: its whole part is a's, found without dividing.
  const auto whole = static_cast<uint64_t>(a);
  uint64_t fraction = mantissa - whole * scale;
  // A sign, six digits, the point and at most 15 places (the largest power in kPow10).
  AppendWritten(out, 32, [&](char* o) {
    if (f < 0) *o++ = '-';
    o = std::to_chars(o, o + 7, whole).ptr;
    if (fraction != 0) {
      *o++ = '.';
      for (size_t j = places; j-- > 0; fraction /= 10)
        o[j] = static_cast<char>('0' + fraction % 10);
      while (o[places - 1] == '0')
        --places;
      o += places;
    }
    return o;
  });
  return true;
}

std::string FormatInstant(const Instant& t) {
  using namespace std::chrono;
  auto local = t.time + seconds(t.offset_seconds);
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
    while (f.back() == '0')
      f.remove_suffix(1);
    out += f;
  }
  int off = t.offset_seconds;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", sign, off / 3600, (off / 60) % 60);
  out += ' ';
  out += zone;
  out += ' ';
  out += t.zone.empty() ? std::string(zone) : t.zone;
  return out;
}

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

struct ArgState {
  size_t arg = 0;
  bool reordered = false;
  bool good_arg_num = true;
};

// Go's argNumber: an explicit "[n]" index at format[i].
bool ArgNumber(ArgState& st, std::string_view format, size_t& i, size_t num_args) {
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
  return ok;
}

}  // namespace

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
        p.f.zero = !p.f.minus;
      } else if (c == '+') {
        p.f.plus = true;
      } else if (c == '-') {
        p.f.minus = true;
        p.f.zero = false;
      } else if (c == ' ') {
        p.f.space = true;
      } else {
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
      if (p.f.wid < 0) {
        p.f.wid = -p.f.wid;
        p.f.minus = true;
        p.f.zero = false;
      }
      after_index = false;
    } else {
      p.f.wid = ParseNum(format, i, p.f.wid_present);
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
        if (!p.f.prec_present) {
          p.f.prec = 0;
          p.f.prec_present = true;
        }
      }
    }

    if (!after_index) after_index = ArgNumber(st, format, i, args.size());

    if (i >= end) {
      out += "%!(NOVERB)";
      break;
    }
    int size;
    char32_t verb = DecodeRune(format, i, size);
    i += size;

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
