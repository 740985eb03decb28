#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/ascii/ascii.hpp"

namespace http {

// An ordered list of header fields. Names compare case-insensitively; the order of
// fields, including repeated names, is kept as received or added.
class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value stored under name, or empty text when there is none.
  std::string_view Get(std::string_view name) const;
  // Every value stored under name, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every field of that name with one field.
  void Set(std::string_view name, std::string_view value);
  // Appends a field, keeping earlier ones of the same name.
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// A table of the bytes that are ASCII letters, digits or one of `extra`: the usual shape of
// the character classes of HTTP syntax.
constexpr std::array<bool, 256> AlnumAnd(std::string_view extra) {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c)
    table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = true;
  for (char c : extra)
    table[static_cast<unsigned char>(c)] = true;
  return table;
}

// Header names compare ASCII case-insensitively.
using ascii::EqualFold;

// True for a byte of an HTTP token (RFC 9110 tchar): letters, digits and !#$%&'*+-.^_`|~.
bool IsTokenByte(unsigned char c);
// True for a non-empty HTTP token: a method, a header name, a cookie name.
bool IsToken(std::string_view text);

// s without the optional white space (spaces and tabs) around a header value or list item.
std::string_view TrimBlanks(std::string_view s);

}  // namespace http
