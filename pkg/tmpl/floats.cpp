#include "pkg/tmpl/floats.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "pkg/tmpl/output.hpp"

namespace tmpl {

namespace {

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
  const std::string_view hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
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

}  // namespace

// Appends the sign (always, '+' or '-') and the digits of f formatted with verb and prec
// (prec < 0: the verb's default), as strconv.AppendFloat does after fmt's sign slot.
void AppendSignedFloat(std::string& out, double f, char verb, int prec) {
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

}  // namespace tmpl
