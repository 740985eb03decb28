/*
 * Stores name and value pairs in arrival order and fills them from URL-encoded text.
 * ParseURLEncoded cuts the text at "&" and each pair at its first "=", and only then unescapes
 * both halves, so an escaped "%26" or "%3D" stays data. Lookups scan the entries linearly and
 * compare names exactly.
 */
#include "pkg/form/values.hpp"

#include "pkg/ascii/ascii.hpp"

namespace form {

// The view points into entries_, so a later Add may invalidate it. An absent name and an empty
// value look alike here; Has tells them apart.
std::string_view Values::Get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (key == name) return value;
  }
  return {};
}

std::vector<std::string_view> Values::All(std::string_view name) const {
  std::vector<std::string_view> all;
  for (const auto& [key, value] : entries_) {
    if (key == name) all.push_back(value);
  }
  return all;
}

bool Values::Has(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return true;
  }
  return false;
}

void Values::Add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

// out is cleared first, so text must not view it; on failure it keeps the part decoded so far.
bool UnescapeURLEncoded(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      if (i + 2 >= text.size()) return false;
      int high = ascii::HexValue(text[i + 1]);
      int low = ascii::HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // "%41" gives 4 * 16 + 1 = 65, the byte "A".
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return true;
}

Values ParseURLEncoded(std::string_view text) {
  Values values;
  std::string name;
  std::string value;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    // Without the npos case, amp + 1 would wrap to 0 and the last pair would repeat forever.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // A ";" separated pairs once; taking it as data now would let two parsers of one query
    // disagree on what it says.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    std::string_view raw_name = pair.substr(0, eq);
    std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (!UnescapeURLEncoded(raw_name, name) || !UnescapeURLEncoded(raw_value, value)) continue;
    values.Add(std::move(name), std::move(value));
    name = {};
    value = {};
  }
  return values;
}

}  // namespace form
