/*
 * Writes a string as a quoted JSON string, with a table built at compile time deciding what each
 * byte needs. The scan stops only at bytes that want an escape or a decode, and copies the text
 * between replacements in one append from `start`.
 */
#include "pkg/tmpl/json.hpp"

#include <array>
#include <cstdint>

#include "pkg/tmpl/utf8.hpp"

namespace tmpl {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Per byte: 0 to copy it as it is, 'u' for a \u00XX escape, 'x' for the first byte of a
// multi-byte (or invalid) sequence, otherwise the letter after the backslash.
constexpr std::array<char, 256> MakeActions() {
  std::array<char, 256> t{};
  for (unsigned c = 0; c < 0x20; ++c)
    t[c] = 'u';
  // Has to follow the loop above, whose 'u' these five short escapes replace.
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  t['<'] = 'u';
  t['>'] = 'u';
  t['&'] = 'u';
  for (unsigned c = 0x80; c < 256; ++c)
    t[c] = 'x';
  return t;
}
constexpr std::array<char, 256> kActions = MakeActions();

}  // namespace

void AppendJSONString(std::string& out, std::string_view s, InvalidUTF8 invalid) {
  out += '"';
  const size_t n = s.size();
  size_t start = 0;
  size_t i = 0;
  while (true) {
    while (i < n && kActions[static_cast<unsigned char>(s[i])] == 0)
      ++i;
    if (i == n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    char action = kActions[c];
    if (action != 'x') {
      out.append(s.data() + start, i - start);
      out += '\\';
      if (action == 'u') {
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += action;
      }
      start = ++i;
      continue;
    }
    auto [r, w] = DecodeRune(s.substr(i));
    // The width tells an invalid byte from a genuine U+FFFD in the input, which is three bytes
    // wide and is copied unchanged.
    if (r == kRuneError && w == 1) {
      out.append(s.data() + start, i - start);
      out += invalid == InvalidUTF8::kEscape ? "\\ufffd" : "\xEF\xBF\xBD";
      start = ++i;
      continue;
    }
    // JavaScript counts these two as line terminators, though JSON allows them raw.
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += w;
      start = i;
      continue;
    }
    // A valid sequence joins the current run: `start` does not move.
    i += w;
  }
  out.append(s.data() + start, n - start);
  out += '"';
}

}  // namespace tmpl
