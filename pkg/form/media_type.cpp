/*
 * Parses a header value made of a type and parameters by cutting pieces off the front of a string
 * view. Plain parameters go straight into the result, while names ending in "*" are set aside and
 * decoded once the whole text has been read, so their order relative to the plain ones does not
 * matter. Names are lower-cased on the way in and lookups compare exactly, so callers must ask in
 * lower case.
 */
#include "pkg/form/media_type.hpp"

#include <algorithm>

#include "pkg/ascii/ascii.hpp"
#include "pkg/http/header.hpp"

namespace form {

namespace {

// "UTF-8''%e2%82%ac" → the bytes; only UTF-8 and US-ASCII are taken.
bool DecodeExtendedValue(std::string_view value, std::string& out) {
  std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return false;
  // What lies between the two quotes, the language, is skipped and may be empty.
  std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return false;
  std::string charset = ascii::Lower(value.substr(0, first));
  if (charset != "utf-8" && charset != "us-ascii") return false;
  std::string_view encoded = value.substr(second + 1);
  out.clear();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out += encoded[i];
      continue;
    }
    // Both hex digits must be present: "%4" at the end fails, while "%e2" gives 14 * 16 + 2 = 226
    // as one byte.
    if (i + 2 >= encoded.size()) return false;
    int high = ascii::HexValue(encoded[i + 1]);
    int low = ascii::HexValue(encoded[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  return s;
}

std::size_t TokenLength(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && http::IsTokenByte(static_cast<unsigned char>(s[n])))
    ++n;
  return n;
}

// Reads a quoted string at the front of s (which starts with '"'); false when unterminated.
bool ReadQuoted(std::string_view& s, std::string& out) {
  // On success s is left just past the closing quote; on failure it is unchanged. A backslash
  // makes the next byte literal, so an escaped quote does not end the value.
  out.clear();
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) c = s[++i];
    out += c;
  }
  return false;
}

}  // namespace

// The view points into params, so it must not outlive them. A missing parameter and an empty one
// look alike here; HasParam tells them apart.
std::string_view MediaType::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

bool MediaType::HasParam(std::string_view name) const {
  for (const auto& param : params) {
    if (param.first == name) return true;
  }
  return false;
}

errors::Result<MediaType> ParseMediaType(std::string_view text) {
  MediaType media;
  std::string_view rest = SkipBlanks(text);
  std::size_t semicolon = rest.find(';');
  media.type = ascii::Lower(http::TrimBlanks(rest.substr(0, semicolon)));
  if (media.type.empty()) return errors::Fail("mime: no media type");
  rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);

  std::vector<std::pair<std::string, std::string>> extended;
  while (!(rest = SkipBlanks(rest)).empty()) {
    if (rest.front() == ';') {  // an empty parameter, as in "a/b;;c=d"
      rest.remove_prefix(1);
      continue;
    }
    std::size_t name_length = TokenLength(rest);
    if (name_length == 0) return errors::Fail("mime: invalid media parameter");
    std::string name = ascii::Lower(rest.substr(0, name_length));
    rest = SkipBlanks(rest.substr(name_length));
    if (rest.empty() || rest.front() != '=') return errors::Fail("mime: invalid media parameter");
    rest = SkipBlanks(rest.substr(1));
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      if (!ReadQuoted(rest, value)) return errors::Fail("mime: unterminated quoted value");
    } else {
      std::size_t value_length = TokenLength(rest);
      // The value may be empty, as in "a=;b=c". A byte outside a token ends it, and after that
      // only blanks, a ";" or the end of the text may follow.
      value = std::string(rest.substr(0, value_length));
      rest.remove_prefix(value_length);
    }
    rest = SkipBlanks(rest);
    if (!rest.empty()) {
      if (rest.front() != ';') return errors::Fail("mime: invalid media parameter");
      rest.remove_prefix(1);
    }
    if (name.ends_with('*')) {
      extended.emplace_back(name.substr(0, name.size() - 1), std::move(value));
      continue;
    }
    if (media.HasParam(name)) return errors::Fail("mime: duplicate parameter name");
    media.params.emplace_back(std::move(name), std::move(value));
  }
  // An extended value says the same as the plain one, better: it wins.
  for (auto& [name, value] : extended) {
    std::string decoded;
    // A value that cannot be decoded is dropped, and a plain one of the same name stays in force.
    if (!DecodeExtendedValue(value, decoded)) continue;
    auto plain = std::find_if(media.params.begin(), media.params.end(),
                              [&](const auto& param) { return param.first == name; });
    if (plain != media.params.end()) {
      plain->second = std::move(decoded);
    } else {
      media.params.emplace_back(name, std::move(decoded));
    }
  }
  return media;
}

}  // namespace form
