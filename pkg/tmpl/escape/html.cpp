#include "pkg/tmpl/escape/html.hpp"

#include <array>
#include <cstdint>

#include "pkg/tmpl/escape/attr.hpp"
#include "pkg/tmpl/escape/transition.hpp"
#include "pkg/tmpl/output.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl::escape {

namespace {

enum class Table { kHTML, kHTMLNorm, kNospace, kNospaceNorm };

// The replacement of an ASCII byte in the given table, or nullptr.
constexpr const char* Replacement(Table table, unsigned char c) {
  bool nospace = table == Table::kNospace || table == Table::kNospaceNorm;
  bool norm = table == Table::kHTMLNorm || table == Table::kNospaceNorm;
  switch (c) {
    case 0:
      return nospace ? "&#xfffd;" : "\xEF\xBF\xBD";
    case '"':
      return "&#34;";
    // Norm tables keep `&` so that the entities of trusted HTML are not encoded twice.
    case '&':
      return norm ? nullptr : "&amp;";
    case '\'':
      return "&#39;";
    case '+':
      return "&#43;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      break;
  }
  if (!nospace) return nullptr;
  switch (c) {
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    case '\v':
      return "&#11;";
    case '\f':
      return "&#12;";
    case '\r':
      return "&#13;";
    case ' ':
      return "&#32;";
    case '=':
      return "&#61;";
    // A quote character to IE, and a parse error in unquoted values.
    case '`':
      return "&#96;";
    default:
      return nullptr;
  }
}

// Replaces bytes per table. Outside `bad_runes_ok`, the noncharacters U+FDD0..U+FDEF and
// U+FFF0..U+FFFF (invalid UTF-8 included, read as U+FFFD) become numeric references, as
// unquoted attribute values may not hold them.
struct Replacements {
  // Per byte: 0 to copy it, 1 for a non-ASCII byte (a rune to look at), otherwise the length
  // of its replacement plus 1.
  std::array<uint8_t, 256> action{};
  std::array<const char*, 128> text{};
};

constexpr size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0')
    ++n;
  return n;
}

constexpr Replacements MakeTable(Table table) {
  Replacements t{};
  for (unsigned c = 0; c < 128; ++c) {
    const char* repl = Replacement(table, static_cast<unsigned char>(c));
    t.text[c] = repl;
    if (repl != nullptr) t.action[c] = static_cast<uint8_t>(Length(repl) + 1);
  }
  for (unsigned c = 128; c < 256; ++c)
    t.action[c] = 1;
  return t;
}

constexpr std::array<Replacements, 4> kTables{MakeTable(Table::kHTML), MakeTable(Table::kHTMLNorm),
                                              MakeTable(Table::kNospace),
                                              MakeTable(Table::kNospaceNorm)};

// The numeric character reference of a noncharacter, as Go writes it: "&#xfdd0;".
void AppendHexReference(uint32_t r, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  size_t n = 0;
  for (uint32_t v = r; v != 0; v >>= 4)
    digits[n++] = kHex[v & 0xF];
  out += "&#x";
  while (n > 0)
    out += digits[--n];
  out += ';';
}

bool HTMLReplace(std::string_view s, Table table, bool bad_runes_ok, std::string& out) {
  const Replacements& t = kTables[static_cast<size_t>(table)];
  // Non-ASCII bytes are copied as they are when bad runes are fine: the scan skips them.
  const uint8_t stop_above = bad_runes_ok ? 1 : 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t written = 0;
  bool changed = false;
  size_t i = 0;
  auto needs_work = [&](size_t k) { return t.action[p[k]] > stop_above; };
  while (true) {
    // Most text needs nothing: test eight bytes with one branch.
    while (i + 8 <= n &&
           !(needs_work(i) | needs_work(i + 1) | needs_work(i + 2) | needs_work(i + 3) |
             needs_work(i + 4) | needs_work(i + 5) | needs_work(i + 6) | needs_work(i + 7)))
      i += 8;
    while (i < n && !needs_work(i))
      ++i;
    if (i == n) break;
    uint8_t action = t.action[p[i]];
    if (action > 1) {
      AppendOutput(out, s.data() + written, i - written);
      AppendOutput(out, t.text[p[i]], action - 1);
      written = ++i;
      changed = true;
      continue;
    }
    auto [r, w] = DecodeRune(s.substr(i));
    if ((r >= 0xFDD0 && r <= 0xFDEF) || (r >= 0xFFF0 && r <= 0xFFFF)) {
      AppendOutput(out, s.data() + written, i - written);
      AppendHexReference(r, out);
      written = i + w;
      changed = true;
    }
    i += w;
  }
  if (!changed) return false;
  AppendOutput(out, s.data() + written, n - written);
  return true;
}

void AppendOwn(std::string_view s, std::string& out) {
  out.append(s);
}

}  // namespace

bool HTMLEscape(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kHTML) return false;
  return HTMLReplace(s, Table::kHTML, true, out);
}

bool RCDATAEscape(std::string_view s, ContentType t, std::string& out) {
  return HTMLReplace(s, t == ContentType::kHTML ? Table::kHTMLNorm : Table::kHTML, true, out);
}

bool AttrEscape(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kHTML) {
    std::string text = StripTags(s);
    if (!HTMLReplace(text, Table::kHTMLNorm, true, out)) AppendOwn(text, out);
    return true;
  }
  return HTMLReplace(s, Table::kHTML, true, out);
}

bool NospaceEscape(std::string_view s, ContentType t, std::string& out) {
  if (s.empty()) {
    out += kFilterFailsafe;
    return true;
  }
  if (t == ContentType::kHTML) {
    std::string text = StripTags(s);
    if (!HTMLReplace(text, Table::kNospaceNorm, false, out)) AppendOwn(text, out);
    return true;
  }
  return HTMLReplace(s, Table::kNospace, false, out);
}

bool HTMLNameFilter(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kHTMLAttr) return false;
  // An empty name would make the value that follows belong to the attribute before:
  // <input checked {{.K}}={{.V}}>.
  if (s.empty()) {
    out += kFilterFailsafe;
    return true;
  }
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool ok = AttrType(lower) == ContentType::kPlain;
  for (char c : lower) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) ok = false;
  }
  if (!ok) {
    out += kFilterFailsafe;
    return true;
  }
  if (lower == s) return false;
  out += lower;
  return true;
}

std::string StripTags(std::string_view html) {
  std::string b;
  Context c;
  size_t i = 0;
  bool all_text = true;
  // Following the context keeps `<div title="1>2">` and `I <3 Ponies!` intact.
  while (i != html.size()) {
    if (c.delim == Delim::kNone) {
      State st = c.state;
      // The bodies of script and style elements are read as RCDATA, not parsed.
      if (c.element != Element::kNone && !IsInTag(st)) st = State::kRCDATA;
      auto [d, nread] = TransitionState(st, c, html.substr(i));
      size_t i1 = i + nread;
      if (c.state == State::kText || c.state == State::kRCDATA) {
        // The text up to the start of the tag or comment.
        size_t j = i1;
        if (d.state != c.state) {
          for (size_t j1 = j; j1 > i; --j1) {
            if (html[j1 - 1] == '<') {
              j = j1 - 1;
              break;
            }
          }
        }
        b.append(html.substr(i, j - i));
      } else {
        all_text = false;
      }
      c = std::move(d);
      i = i1;
      continue;
    }
    std::string_view ends = c.delim == Delim::kDoubleQuote   ? "\""
                            : c.delim == Delim::kSingleQuote ? "'"
                                                             : " \t\n\f\r>";
    size_t i1 = html.find_first_of(ends, i);
    if (i1 == std::string_view::npos) break;
    if (c.delim != Delim::kSpaceOrTagEnd) ++i1;
    Context next;
    next.state = State::kTag;
    next.element = c.element;
    c = std::move(next);
    i = i1;
  }
  if (all_text) return std::string(html);
  if (c.state == State::kText || c.state == State::kRCDATA) b.append(html.substr(i));
  return b;
}

}  // namespace tmpl::escape
