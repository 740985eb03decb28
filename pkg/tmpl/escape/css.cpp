#include "pkg/tmpl/escape/css.hpp"

#include "pkg/ascii/ascii.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl::escape {

namespace {

bool IsCSSSpace(char b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// The optional white space after a hex escape: one character, or CR LF.
std::string_view SkipCSSSpace(std::string_view c) {
  if (c.empty()) return c;
  switch (c[0]) {
    case '\t':
    case '\n':
    case '\f':
    case ' ':
      return c.substr(1);
    case '\r':
      return c.size() >= 2 && c[1] == '\n' ? c.substr(2) : c.substr(1);
    default:
      return c;
  }
}

const char* CSSReplacement(unsigned char c) {
  switch (c) {
    case 0:
      return "\\0";
    case '\t':
      return "\\9";
    case '\n':
      return "\\a";
    case '\f':
      return "\\c";
    case '\r':
      return "\\d";
    // HTML specials too, so the output can sit in attributes.
    case '"':
      return "\\22";
    case '&':
      return "\\26";
    case '\'':
      return "\\27";
    case '(':
      return "\\28";
    case ')':
      return "\\29";
    case '+':
      return "\\2b";
    case '/':
      return "\\2f";
    case ':':
      return "\\3a";
    case ';':
      return "\\3b";
    case '<':
      return "\\3c";
    case '>':
      return "\\3e";
    case '\\':
      return "\\\\";
    case '{':
      return "\\7b";
    case '}':
      return "\\7d";
    default:
      return nullptr;
  }
}

}  // namespace

bool IsCSSNmchar(uint32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' ||
         r == '_' || (r >= 0x80 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

std::string DecodeCSS(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string b;
  b.reserve(s.size());
  while (!s.empty()) {
    size_t i = s.find('\\');
    if (i == std::string_view::npos) i = s.size();
    b.append(s.substr(0, i));
    s.remove_prefix(i);
    if (s.size() < 2) break;
    if (ascii::IsHexDigit(s[1])) {
      // unicode ::= '\' [0-9a-fA-F]{1,6} wc?
      size_t j = 2;
      while (j < s.size() && j < 7 && ascii::IsHexDigit(s[j]))
        ++j;
      uint32_t r = 0;
      for (size_t k = 1; k < j; ++k)
        r = (r << 4) | static_cast<uint32_t>(ascii::HexValue(s[k]));
      if (r > 0x10FFFF) {
        r /= 16;
        --j;
      }
      AppendRune(b, r);
      // The optional space lets a literal hex digit follow: `\A B` is "\nB".
      s = SkipCSSSpace(s.substr(j));
    } else {
      // `\\` is `\` and `\"` is `"`.
      size_t n = DecodeRune(s.substr(1)).second;
      b.append(s.substr(1, n));
      s.remove_prefix(1 + n);
    }
  }
  return b;
}

bool EndsWithCSSKeyword(std::string_view b, std::string_view kw) {
  if (b.size() < kw.size()) return false;
  size_t i = b.size() - kw.size();
  // Part of a longer name.
  if (i != 0 && IsCSSNmchar(LastRune(b.substr(0, i)))) return false;
  // The URI production does not allow escapes in "url", so none are decoded here.
  for (size_t k = 0; k < kw.size(); ++k) {
    if (ascii::ToLower(b[i + k]) != kw[k]) return false;
  }
  return true;
}

bool CSSEscape(std::string_view s, ContentType, std::string& out) {
  size_t written = 0;
  bool changed = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* repl = CSSReplacement(static_cast<unsigned char>(s[i]));
    if (repl == nullptr) continue;
    if (!changed) out.reserve(out.size() + s.size() + 16);
    changed = true;
    out.append(s.substr(written, i - written));
    out += repl;
    written = i + 1;
    // A hex escape ends at the next space, which it eats; add one where a hex digit or
    // space follows, or at the end, so nothing after the value joins the escape.
    if (repl[1] != '\\' &&
        (written == s.size() || ascii::IsHexDigit(s[written]) || IsCSSSpace(s[written]))) {
      out += ' ';
    }
  }
  if (!changed) return false;
  out.append(s.substr(written));
  return true;
}

bool CSSValueFilter(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kCSS) return false;
  std::string b = DecodeCSS(s);
  std::string id;
  // CSS error recovery honours string and bracket boundaries, so a value with unmatched
  // quotes or brackets could restart parsing inside a string that holds script.
  for (size_t i = 0; i < b.size(); ++i) {
    char c = b[i];
    switch (c) {
      case 0:
      case '"':
      case '\'':
      case '(':
      case ')':
      case '/':
      case ';':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '`':
      case '{':
      case '}':
      case '<':
      case '>':
        out += kFilterFailsafe;
        return true;
      case '-':
        // No <!-- or -->; `--` has no place in an identifier.
        if (i != 0 && b[i - 1] == '-') {
          out += kFilterFailsafe;
          return true;
        }
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x80 && IsCSSNmchar(static_cast<unsigned char>(c))) {
          id += ascii::ToLower(c);
        }
    }
  }
  if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos) {
    out += kFilterFailsafe;
    return true;
  }
  if (b == s) return false;
  out += b;
  return true;
}

}  // namespace tmpl::escape
