#include "pkg/tmpl/escape/url.hpp"

#include <array>
#include <cstring>

#include "pkg/ascii/ascii.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/output.hpp"

namespace tmpl::escape {

namespace {

// Bytes that are never encoded: the unreserved characters.
constexpr std::array<bool, 256> MakeUnreserved() {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
  }
  return t;
}

// Bytes a normalised URL keeps besides the unreserved ones: the reserved characters, which
// keep their meaning. Single quotes and parentheses are sub-delimiters too, but are encoded
// so that the output can sit in single-quoted attributes and unquoted CSS url(...).
constexpr std::array<bool, 256> MakeNormKept() {
  std::array<bool, 256> t = MakeUnreserved();
  for (char c : std::string_view("!#$&*+,/:;=?@[]"))
    t[static_cast<unsigned char>(c)] = true;
  return t;
}

// What a URL escaper does with each byte: keep it, percent-encode it, keep it where it starts
// a valid escape (normalising), or, for a URL inside an attribute, write the attribute
// escaper's reference of a byte the URL keeps.
enum URLAction : uint8_t { kCopy, kPercent, kEscapeOrPercent, kAmp, kPlus };
using URLTable = std::array<uint8_t, 256>;

constexpr URLTable MakeURLTable(bool norm, bool in_attr) {
  URLTable t{};
  const std::array<bool, 256> kept = norm ? MakeNormKept() : MakeUnreserved();
  for (unsigned c = 0; c < 256; ++c)
    t[c] = kept[c] ? kCopy : kPercent;
  if (norm) t['%'] = kEscapeOrPercent;
  // Of the bytes a URL keeps, the attribute escaper changes only these, and only
  // normalising keeps them.
  if (norm && in_attr) {
    t['&'] = kAmp;
    t['+'] = kPlus;
  }
  return t;
}
constexpr URLTable kURLEscape = MakeURLTable(false, false);
constexpr URLTable kURLNorm = MakeURLTable(true, false);
constexpr URLTable kURLNormInAttr = MakeURLTable(true, true);

bool ValidEscapeAt(std::string_view s, size_t i) {
  return i + 2 < s.size() && ascii::IsHexDigit(s[i + 1]) && ascii::IsHexDigit(s[i + 2]);
}

// The length of the start of `s` that the table leaves as it is.
[[gnu::always_inline]] inline size_t UnchangedPrefix(std::string_view s, const URLTable& action) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // Eight bytes tested with one branch (kCopy is zero).
  auto copies_eight = [&](size_t k) {
    return (action[p[k]] | action[p[k + 1]] | action[p[k + 2]] | action[p[k + 3]] |
            action[p[k + 4]] | action[p[k + 5]] | action[p[k + 6]] | action[p[k + 7]]) == 0;
  };
  size_t i = 0;
  while (true) {
    while (i + 8 <= n && copies_eight(i))
      i += 8;
    // Fewer than eight left: the last eight, which overlap bytes known to be kept.
    if (i + 8 > n && n >= 8 && i < n && copies_eight(n - 8)) return n;
    while (i < n && action[p[i]] == kCopy)
      ++i;
    if (i == n || action[p[i]] != kEscapeOrPercent || !ValidEscapeAt(s, i)) return i;
    ++i;
  }
}

// Writes `s` from `start` on as the table says, with room for the longest a byte can become
// ("&amp;").
void WriteURLFrom(std::string_view s, size_t start, const URLTable& action, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  AppendInPieces(out, start, s.size(), 5, [&](size_t& i, size_t end, char* o) {
    for (; i < end; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      switch (action[c]) {
        case kCopy:
          *o++ = static_cast<char>(c);
          continue;
        case kAmp:
          std::memcpy(o, "&amp;", 5);
          o += 5;
          continue;
        case kPlus:
          std::memcpy(o, "&#43;", 5);
          o += 5;
          continue;
        case kEscapeOrPercent:
          if (ValidEscapeAt(s, i)) {
            *o++ = '%';
            continue;
          }
          break;
        default:
          break;
      }
      o[0] = '%';
      o[1] = kHex[c >> 4];
      o[2] = kHex[c & 0xF];
      o += 3;
    }
    return o;
  });
}

// Appends the processed form of `s` to `out`; false when it equals `s` (nothing written).
bool ProcessURL(std::string_view s, bool norm, std::string& out) {
  const URLTable& action = norm ? kURLNorm : kURLEscape;
  const size_t i = UnchangedPrefix(s, action);
  if (i == s.size()) return false;
  AppendOutput(out, s.data(), i);
  WriteURLFrom(s, i, action, out);
  return true;
}

}  // namespace

void AppendURLInAttr(std::string_view s, bool norm, std::string& out) {
  // Escaping (not normalising) keeps only unreserved bytes, which the attribute escaper keeps.
  const URLTable& action = norm ? kURLNormInAttr : kURLEscape;
  const size_t i = UnchangedPrefix(s, action);
  AppendOutput(out, s.data(), i);
  if (i != s.size()) WriteURLFrom(s, i, action, out);
}

namespace {

bool IsHTMLSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsHTMLSpaceOrASCIIAlnum(char c) {
  return IsHTMLSpace(c) || ascii::IsAlnum(c);
}

void FilterSrcsetElement(std::string_view s, size_t left, size_t right, std::string& out) {
  size_t start = left;
  while (start < right && IsHTMLSpace(s[start]))
    ++start;
  size_t end = right;
  for (size_t i = start; i < right; ++i) {
    if (IsHTMLSpace(s[i])) {
      end = i;
      break;
    }
  }
  std::string_view url = s.substr(start, end - start);
  if (IsSafeURL(url)) {
    // Metadata of only spaces and letters and digits needs no normalising.
    bool metadata_ok = true;
    for (size_t i = end; i < right; ++i) {
      if (!IsHTMLSpaceOrASCIIAlnum(s[i])) {
        metadata_ok = false;
        break;
      }
    }
    if (metadata_ok) {
      out.append(s.substr(left, start - left));
      if (!ProcessURL(url, true, out)) out.append(url);
      out.append(s.substr(end, right - end));
      return;
    }
  }
  out += '#';
  out += kFilterFailsafe;
}

}  // namespace

bool IsSafeURL(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view protocol = s.substr(0, colon);
  if (protocol.find('/') != std::string_view::npos) return true;
  return ascii::EqualFold(protocol, "http") || ascii::EqualFold(protocol, "https") ||
         ascii::EqualFold(protocol, "mailto");
}

bool URLFilter(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kURL || IsSafeURL(s)) return false;
  out += '#';
  out += kFilterFailsafe;
  return true;
}

bool URLNormalize(std::string_view s, ContentType, std::string& out) {
  return ProcessURL(s, true, out);
}

bool URLEscape(std::string_view s, ContentType t, std::string& out) {
  return ProcessURL(s, t == ContentType::kURL, out);
}

bool SrcsetEscape(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kSrcset) return false;
  if (t == ContentType::kURL) {
    // Normalising removes the white space that separates a URL from its metadata; commas,
    // which separate candidates, are encoded too.
    std::string normal;
    if (!ProcessURL(s, true, normal)) normal = s;
    for (char c : normal) {
      if (c == ',') {
        out += "%2c";
      } else {
        out += c;
      }
    }
    return true;
  }
  size_t written = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ',') {
      FilterSrcsetElement(s, written, i, out);
      out += ',';
      written = i + 1;
    }
  }
  FilterSrcsetElement(s, written, s.size(), out);
  return true;
}

}  // namespace tmpl::escape
