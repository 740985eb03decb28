#pragma once

// Unaligned word reads of text, for the compares and scans that go a word at a time.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tmpl {

template <typename Word>
[[gnu::always_inline]] inline Word LoadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first eight bytes of s (zeros past its end) as a big-endian number: two such numbers
// that differ order their strings as the strings' bytes do.
[[gnu::always_inline]] inline uint64_t KeyPrefix(std::string_view s) {
  const size_t n = s.size();
  const char* p = s.data();
  uint64_t w = 0;
  if (n >= 8) {
    w = LoadWord<uint64_t>(p);
  } else if (n >= 4) {
    // Two overlapping reads; the bytes they share land on the same places.
    w = LoadWord<uint32_t>(p) | uint64_t{LoadWord<uint32_t>(p + n - 4)} << (8 * (n - 4));
  } else {
    for (size_t i = 0; i < n; ++i)
      w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return __builtin_bswap64(w);
}

// a < b, given their KeyPrefix: strings of up to eight bytes with one prefix differ only in
// length, the shorter first.
[[gnu::always_inline]] inline bool KeyLess(std::string_view a, uint64_t a_prefix,
                                           std::string_view b, uint64_t b_prefix) {
  if (a_prefix != b_prefix) return a_prefix < b_prefix;
  if (a.size() <= 8 && b.size() <= 8) return a.size() < b.size();
  return a < b;
}

}  // namespace tmpl
