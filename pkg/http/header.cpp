/*
 * Keeps header fields in one flat vector and checks token bytes against a table built at compile
 * time. Lookups scan the fields from the front with EqualFold, so their cost grows with the number
 * of fields. Get and Values return views into the stored strings, which last only until those
 * fields change.
 */
#include "pkg/http/header.hpp"

#include <algorithm>
#include <array>

namespace http {

namespace {

constexpr auto kTokenTable = AlnumAnd("!#$%&'*+-.^_`|~");

}  // namespace

bool IsTokenByte(unsigned char c) {
  return kTokenTable[c];
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    // Plain char may be signed; without the cast a byte such as 0xE9 could become a negative
    // index.
    if (!kTokenTable[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::string_view Header::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

std::vector<std::string_view> Header::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) values.emplace_back(value);
  }
  return values;
}

bool Header::Has(std::string_view name) const {
  return std::ranges::any_of(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

void Header::Set(std::string_view name, std::string_view value) {
  // The new field goes to the end of the list, not to the old one's place.
  Del(name);
  Add(name, value);
}

void Header::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

}  // namespace http
