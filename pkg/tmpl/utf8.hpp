#pragma once

// UTF-8 as Go's unicode/utf8 reads and writes it: an invalid or short sequence (overlong
// forms, surrogates and code points above U+10FFFF included) is one byte read as U+FFFD, so
// code that copies what it decodes keeps the exact width of its input; a rune that cannot be
// encoded is written as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tmpl {

inline constexpr char32_t kRuneError = 0xFFFD;

// The rune at the start of a non-empty `s` and its width in bytes.
inline std::pair<char32_t, size_t> DecodeRune(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (cont(1)) return {((c0 & 0x1Fu) << 6) | (b(1) & 0x3Fu), 2};
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      unsigned char c1 = b(1);
      bool ok = !(c0 == 0xE0 && c1 < 0xA0) && !(c0 == 0xED && c1 > 0x9F);
      if (ok) return {((c0 & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (b(2) & 0x3Fu), 3};
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      unsigned char c1 = b(1);
      bool ok = !(c0 == 0xF0 && c1 < 0x90) && !(c0 == 0xF4 && c1 > 0x8F);
      if (ok) {
        return {
            ((c0 & 0x07u) << 18) | ((c1 & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu),
            4};
      }
    }
  }
  return {kRuneError, 1};
}

// The rune at s[i] (i < s.size()), with its width in `width`.
inline char32_t DecodeRune(std::string_view s, size_t i, int& width) {
  auto [r, w] = DecodeRune(s.substr(i));
  width = static_cast<int>(w);
  return r;
}

// The last rune of a non-empty `s`.
inline char32_t LastRune(std::string_view s) {
  size_t start = s.size() - 1;
  size_t lim = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  auto [r, w] = DecodeRune(s.substr(start));
  if (start + w != s.size()) return kRuneError;
  return r;
}

// The number of runes in `s`, each invalid byte counted as one.
inline size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n)
    i += DecodeRune(s.substr(i)).second;
  return n;
}

inline void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace tmpl
