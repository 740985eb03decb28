#pragma once

// Unaligned word reads of text, for the compares and scans that go a word at a time.

#include <cstdint>
#include <cstring>

namespace tmpl {

template <typename Word>
[[gnu::always_inline]] inline Word LoadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace tmpl
