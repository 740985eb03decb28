/*
 * Turns arbitrary bytes into Go literals. QuoteWith decodes rune by rune, writes undecodable bytes
 * itself and passes the rest to AppendEscapedRune, which asks IsPrint whether a rune may stand as
 * it is. CanBackquote makes its own pass with the same decoder.
 */
#include "pkg/tmpl/quote.hpp"

#include "pkg/tmpl/utf8.hpp"

namespace tmpl {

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

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(v >> shift) & 0xF];
}

}  // namespace

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  // Tested before IsPrint, since both are printable and would otherwise be copied bare. Only the
  // quote in use is escaped: between double quotes a single quote stays as it is.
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
    // Width 1 tells a broken byte from a genuine U+FFFD, which takes three bytes in UTF-8 and goes
    // through as a rune.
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
    // A raw literal has no escapes, so control characters are refused, line ends included; tab is
    // the one exception.
    if ((r < ' ' && r != '\t') || r == 0x7F) return false;
    i += w;
  }
  return true;
}

std::string QuoteString(std::string_view s, bool ascii_only) {
  return QuoteWith(s, '"', ascii_only);
}

}  // namespace tmpl
