#include "pkg/tmpl/escape/html.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pkg/ascii/ascii.hpp"
#include "pkg/tmpl/escape/attr.hpp"
#include "pkg/tmpl/escape/transition.hpp"
#include "pkg/tmpl/load_word.hpp"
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
  // Each replacement padded to eight bytes, so that it is written with one move.
  std::array<std::array<char, 8>, 128> text{};
};

// No replacement is longer: "&#xfffd;", and the references of noncharacters.
constexpr size_t kLongestReplacement = 8;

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
    if (repl == nullptr) continue;
    size_t n = Length(repl);
    t.action[c] = static_cast<uint8_t>(n + 1);
    for (size_t i = 0; i < n; ++i)
      t.text[c][i] = repl[i];
  }
  for (unsigned c = 128; c < 256; ++c)
    t.action[c] = 1;
  return t;
}

constexpr std::array<Replacements, 4> kTables{MakeTable(Table::kHTML), MakeTable(Table::kHTMLNorm),
                                              MakeTable(Table::kNospace),
                                              MakeTable(Table::kNospaceNorm)};

bool IsNoncharacter(char32_t r) {
  return (r >= 0xFDD0 && r <= 0xFDEF) || (r >= 0xFFF0 && r <= 0xFFFF);
}

// The numeric character reference of a noncharacter, as Go writes it: "&#xfdd0;" (they all
// have four hex digits).
char* WriteHexReference(char32_t r, char* o) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::memcpy(o, "&#x", 3);
  o[3] = kHex[(r >> 12) & 0xF];
  o[4] = kHex[(r >> 8) & 0xF];
  o[5] = kHex[(r >> 4) & 0xF];
  o[6] = kHex[r & 0xF];
  o[7] = ';';
  return o + 8;
}

class HTMLReplacer {
 public:
  HTMLReplacer(std::string_view s, Table table, bool bad_runes_ok)
      : t_(kTables[static_cast<size_t>(table)]),
        stop_above_(bad_runes_ok ? 1 : 0),
        p_(reinterpret_cast<const unsigned char*>(s.data())),
        n_(s.size()) {}

  // The position of the first byte that the table changes, or the length when none does.
  size_t FirstChange() const {
    size_t i = 0;
    while (true) {
      // Most text needs nothing: test eight bytes with one branch.
      while (i + 8 <= n_ && !AnyNeedsWork(i))
        i += 8;
      while (i < n_ && !NeedsWork(i))
        ++i;
      if (i == n_ || t_.action[p_[i]] > 1) return i;
      auto [r, w] = Rune(i);
      if (IsNoncharacter(r)) return i;
      i += w;
    }
  }

  // Writes the replaced text from `start`, known to be a byte that changes, to the end, each
  // piece with room for its worst case.
  void WriteFrom(size_t start, std::string& out) const {
    AppendInPieces(out, start, n_, kLongestReplacement, [&](size_t& i, size_t end, char* o) {
      while (i < end) {
        if (i + 8 <= end && !AnyNeedsWork(i)) {
          std::memcpy(o, p_ + i, 8);
          o += 8;
          i += 8;
          continue;
        }
        const unsigned char c = p_[i];
        const uint8_t action = t_.action[c];
        if (action <= stop_above_) {
          *o++ = static_cast<char>(c);
          ++i;
        } else if (action > 1) {
          std::memcpy(o, t_.text[c].data(), kLongestReplacement);
          o += action - 1;
          ++i;
        } else {
          // A rune that starts in this piece; it may end after it, which the room allows:
          // every byte read makes at most kLongestReplacement bytes.
          auto [r, w] = Rune(i);
          if (IsNoncharacter(r)) {
            o = WriteHexReference(r, o);
          } else {
            std::memcpy(o, p_ + i, w);
            o += w;
          }
          i += w;
        }
      }
      return o;
    });
  }

 private:
  bool NeedsWork(size_t k) const { return t_.action[p_[k]] > stop_above_; }
  bool AnyNeedsWork(size_t k) const {
    return NeedsWork(k) | NeedsWork(k + 1) | NeedsWork(k + 2) | NeedsWork(k + 3) |
           NeedsWork(k + 4) | NeedsWork(k + 5) | NeedsWork(k + 6) | NeedsWork(k + 7);
  }
  std::pair<char32_t, size_t> Rune(size_t k) const {
    return DecodeRune(std::string_view(reinterpret_cast<const char*>(p_ + k), n_ - k));
  }

  const Replacements& t_;
  const uint8_t stop_above_;
  const unsigned char* p_;
  const size_t n_;
};

#if defined(__SSE2__)

// The replacer of the HTML tables where every rune is kept (HTML text, RCDATA, quoted
// attribute values): only the seven ASCII bytes NUL " & ' + < > change, so sixteen bytes are
// matched at a time and the text between two changes is copied in a few word moves.
class HTMLTextReplacer {
 public:
  HTMLTextReplacer(std::string_view s, bool keeps_ampersand)
      : t_(kTables[static_cast<size_t>(keeps_ampersand ? Table::kHTMLNorm : Table::kHTML)]),
        // NUL is matched anyway; matching it twice drops `&`.
        ampersand_(keeps_ampersand ? '\0' : '&'),
        p_(s.data()),
        n_(s.size()) {}

  // False when nothing changes; otherwise writes the replaced text.
  bool Replace(std::string& out) const {
    size_t i = 0;
    Block block;
    unsigned mask = 0;
    for (; i < n_; i += 16) {
      block.Load(p_ + i, n_ - i);
      mask = Changes(block);
      if (mask != 0) break;
    }
    if (i >= n_) return false;
    if (i != 0) AppendOutput(out, p_, i);
    WriteFrom(i, block, mask, out);
    return true;
  }

 private:
  // Up to 16 bytes of the text, read into a register without going through memory (a load
  // of bytes just stored in pieces would wait for the stores), bytes past the text zero.
  struct Block {
    const char* p;
    unsigned size;
    __m128i v;
    void Load(const char* text, size_t left) {
      p = text;
      if (left >= 16) {
        size = 16;
        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
      } else {
        size = static_cast<unsigned>(left);
        v = Partial(text, left);
      }
    }
    // Bytes [from, to) at o; o moves on by their number.
    char* CopyOut(unsigned from, unsigned to, char* o) const {
      output_detail::CopyShort(o, p + from, to - from);
      return o + (to - from);
    }
    static __m128i Partial(const char* s, size_t n) {
      auto load4 = [](const char* q) { return static_cast<uint64_t>(LoadWord<uint32_t>(q)); };
      auto byte = [](const char* q) {
        return static_cast<uint64_t>(static_cast<unsigned char>(*q));
      };
      uint64_t lo = 0, hi = 0;
      // Overlapping loads, the repeated bytes shifted out.
      if (n >= 8) {
        lo = LoadWord<uint64_t>(s);
        if (n > 8) hi = LoadWord<uint64_t>(s + n - 8) >> (8 * (16 - n));
      } else if (n >= 4) {
        lo = load4(s) | (load4(s + n - 4) >> (8 * (8 - n))) << 32;
      } else if (n > 0) {
        lo = byte(s) | byte(s + n / 2) << (8 * (n / 2)) | byte(s + n - 1) << (8 * (n - 1));
      }
      return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    }
  };

  unsigned Changes(const Block& block) const {
    const __m128i v = block.v;
    auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is('\0'), is('"')), _mm_or_si128(is(ampersand_), is('\''))),
        _mm_or_si128(_mm_or_si128(is('+'), is('<')), is('>')));
    const unsigned in_block = (1u << block.size) - 1;
    return static_cast<unsigned>(_mm_movemask_epi8(any)) & in_block;
  }

  // Writes the text from `start`, where `block` with its changes `mask` starts. Each block of
  // 16 bytes makes at most 128, hence the room.
  void WriteFrom(size_t start, Block& block, unsigned mask, std::string& out) const {
    AppendInPieces(out, start, n_, kLongestReplacement, [&](size_t& i, size_t end, char* o) {
      if (block.p != p_ + i) {  // a piece after the first
        block.Load(p_ + i, n_ - i);
        mask = Changes(block);
      }
      while (true) {
        unsigned from = 0;
        for (; mask != 0; mask &= mask - 1) {
          const unsigned k = __builtin_ctz(mask);
          o = block.CopyOut(from, k, o);
          const unsigned char c = static_cast<unsigned char>(block.p[k]);
          std::memcpy(o, t_.text[c].data(), kLongestReplacement);
          o += t_.action[c] - 1;
          from = k + 1;
        }
        o = block.CopyOut(from, block.size, o);
        i += block.size;
        if (i >= end) return o;
        block.Load(p_ + i, n_ - i);
        mask = Changes(block);
      }
    });
  }

  const Replacements& t_;
  const char ampersand_;
  const char* p_;
  const size_t n_;
};

#endif

bool HTMLReplace(std::string_view s, Table table, bool bad_runes_ok, std::string& out) {
#if defined(__SSE2__)
  if (bad_runes_ok && (table == Table::kHTML || table == Table::kHTMLNorm)) {
    return HTMLTextReplacer(s, table == Table::kHTMLNorm).Replace(out);
  }
#endif
  HTMLReplacer replacer(s, table, bad_runes_ok);
  const size_t first = replacer.FirstChange();
  if (first == s.size()) return false;
  AppendOutput(out, s.data(), first);
  replacer.WriteFrom(first, out);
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
  std::string lower = ascii::Lower(s);
  bool ok = AttrType(lower) == ContentType::kPlain;
  for (char c : lower) {
    if (!ascii::IsAlnum(c)) ok = false;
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
