/*
 * Decodes HTML character references in a single pass. UnescapeHTML copies ordinary bytes and hands
 * each ampersand to UnescapeEntity, which either appends the decoded text and reports how many
 * bytes it used, or returns 0 with the output untouched, so that the ampersand is copied
 * literally. Numeric references are computed; named ones come from a fixed table, and names it
 * lacks, such as "&eacute;", stay as written.
 */
#include "pkg/tmpl/escape/entity.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "pkg/ascii/ascii.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl::escape {

namespace {

constexpr size_t npos = std::string_view::npos;

// Go's html.UnescapeString: numeric references, and the named references that matter to
// the context (those that stand for ASCII characters, and the legacy forms without `;`).
struct NamedRef {
  // Names with and without the semicolon are separate entries; one listed just with it, like
  // "apos;", does not match a bare "&apos".
  std::string_view name;  // with the `;` where it is required
  std::string_view text;
};

constexpr std::array<NamedRef, 78> kNamedRefs{{
    {"AMP", "&"},
    {"AMP;", "&"},
    {"DiacriticalGrave;", "`"},
    {"GT", ">"},
    {"GT;", ">"},
    {"Hat;", "^"},
    {"LT", "<"},
    {"LT;", "<"},
    {"NewLine;", "\n"},
    {"QUOT", "\""},
    {"QUOT;", "\""},
    {"Tab;", "\t"},
    {"UnderBar;", "_"},
    {"VerticalLine;", "|"},
    {"amp", "&"},
    {"amp;", "&"},
    {"apos;", "'"},
    {"ast;", "*"},
    {"bsol;", "\\"},
    {"colon;", ":"},
    {"comma;", ","},
    {"commat;", "@"},
    {"copy", "\u00A9"},
    {"copy;", "\u00A9"},
    {"dollar;", "$"},
    {"equals;", "="},
    {"excl;", "!"},
    {"grave;", "`"},
    {"gt", ">"},
    {"gt;", ">"},
    {"lbrace;", "{"},
    {"lbrack;", "["},
    {"lcub;", "{"},
    {"lowbar;", "_"},
    {"lpar;", "("},
    {"lsqb;", "["},
    {"lt", "<"},
    {"lt;", "<"},
    {"midast;", "*"},
    {"nbsp", "\u00A0"},
    {"nbsp;", "\u00A0"},
    {"num;", "#"},
    {"percnt;", "%"},
    {"period;", "."},
    {"plus;", "+"},
    {"quest;", "?"},
    {"quot", "\""},
    {"quot;", "\""},
    {"rbrace;", "}"},
    {"rbrack;", "]"},
    {"rcub;", "}"},
    {"reg", "\u00AE"},
    {"reg;", "\u00AE"},
    {"rpar;", ")"},
    {"rsqb;", "]"},
    {"semi;", ";"},
    {"sol;", "/"},
    {"verbar;", "|"},
    {"vert;", "|"},
    {"NonBreakingSpace;", "\u00A0"},
    {"hyphen;", "\u2010"},
    {"dash;", "\u2010"},
    {"ndash;", "\u2013"},
    {"mdash;", "\u2014"},
    {"lsquo;", "\u2018"},
    {"rsquo;", "\u2019"},
    {"ldquo;", "\u201C"},
    {"rdquo;", "\u201D"},
    {"hellip;", "\u2026"},
    {"middot", "\u00B7"},
    {"middot;", "\u00B7"},
    {"laquo", "\u00AB"},
    {"laquo;", "\u00AB"},
    {"raquo", "\u00BB"},
    {"raquo;", "\u00BB"},
    {"sect", "\u00A7"},
    {"sect;", "\u00A7"},
    {"times;", "\u00D7"},
}};

// A linear scan, because the table is not fully sorted: "NonBreakingSpace;" follows "vert;".
// Letter case counts, so "AMP" and "amp" match but "Amp" does not.
const NamedRef* FindNamedRef(std::string_view name) {
  for (const NamedRef& r : kNamedRefs) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// Windows-1252 meanings of the C1 controls, which numeric references map to.
constexpr std::array<uint16_t, 32> kC1Replacement{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes the reference at s[0] == '&'; returns the bytes consumed (0: not a reference).
size_t UnescapeEntity(std::string_view s, std::string& out) {
  if (s.size() < 2) return 0;
  size_t i = 1;
  if (s[i] == '#') {
    // The rest of the input must hold at least four bytes, as in "&#9;"; a final "&#9" stays text.
    if (s.size() <= 3) return 0;
    ++i;
    bool hex = false;
    if (s[i] == 'x' || s[i] == 'X') {
      hex = true;
      ++i;
    }
    uint32_t x = 0;
    size_t digits_start = i;
    while (i < s.size()) {
      char c = s[i];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      // Capping just above the last code point keeps long digit runs from overflowing 32 bits.
      // Further digits are still consumed, and the capped value becomes U+FFFD below.
      x = std::min<uint32_t>(x * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
      ++i;
    }
    // No digits, as in "&#xg;": nothing has been written yet, so the text can stay as it is.
    if (i == digits_start) return 0;
    // The semicolon is optional: "&#65z" gives "A" and leaves the "z".
    if (i < s.size() && s[i] == ';') ++i;
    // For example, "&#150;" is 0x96, index 22 of the table, and becomes U+2013.
    if (x >= 0x80 && x <= 0x9F) {
      x = kC1Replacement[x - 0x80];
    } else if (x == 0 || (x >= 0xD800 && x <= 0xDFFF) || x > 0x10FFFF) {
      x = 0xFFFD;
    }
    AppendRune(out, x);
    return i;
  }
  while (i < s.size() && ascii::IsAlnum(s[i]))
    ++i;
  // Kept apart from i, which may move past the semicolon: the exact lookup includes it, the prefix
  // search below must not.
  size_t name_end = i;
  if (i < s.size() && s[i] == ';') ++i;
  // No letter or digit followed the ampersand, as in "& " or "&;".
  if (name_end == 1) return 0;
  if (const NamedRef* r = FindNamedRef(s.substr(1, i - 1))) {
    out += r->text;
    return i;
  }
  // The longest legacy name (no `;`) that prefixes the name: "&ltx" is "<x".
  for (size_t j = name_end; j > 2; --j) {
    // For "&ltx;" this tries "ltx", then "lt", and returns 3, leaving "x;" to the caller. The loop
    // stops at two letters, the length of "lt" and "gt".
    if (const NamedRef* r = FindNamedRef(s.substr(1, j - 1))) {
      out += r->text;
      return j;
    }
  }
  return 0;
}

}  // namespace

// Decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string UnescapeHTML(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == npos) return std::string(s);
  std::string out(s.substr(0, amp));
  size_t i = amp;
  while (i < s.size()) {
    if (s[i] == '&') {
      if (size_t n = UnescapeEntity(s.substr(i), out); n != 0) {
        i += n;
        continue;
      }
    }
    // Takes ordinary bytes and ampersands that begin no reference, so each round advances by at
    // least one byte.
    out += s[i++];
  }
  return out;
}

}  // namespace tmpl::escape
