#pragma once

// ASCII character classes and case folding. Protocol text (header names, media types, tag and
// attribute names, CSS and JavaScript keywords) folds only A-Z; bytes at or above 0x80 are
// never letters here, whatever the locale says.

#include <cstddef>
#include <string>
#include <string_view>

namespace ascii {

constexpr bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr bool IsLetter(char c) {
  return IsUpper(c) || (c >= 'a' && c <= 'z');
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsAlnum(char c) {
  return IsLetter(c) || IsDigit(c);
}

constexpr char ToLower(char c) {
  return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (!IsHexDigit(c)) return -1;
  return ToLower(c) - 'a' + 10;
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ToLower(c);
  return out;
}

constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// Whether text starts with prefix, ASCII case ignored.
constexpr bool HasPrefixFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualFold(text.substr(0, prefix.size()), prefix);
}

}  // namespace ascii
