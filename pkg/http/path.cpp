/*
 * Cleans URL paths and converts text to and from percent-encoding. CleanPath returns a path that
 * is already clean as it is, and otherwise rebuilds it with CleanRootedPath and restores the
 * trailing slash. Cleaning works on the text as given and decodes nothing; escapes are handled
 * separately by PathUnescape, PathEscape and EscapePath.
 */
#include "pkg/http/path.hpp"

#include <algorithm>
#include <vector>

#include "pkg/ascii/ascii.hpp"

namespace http {

namespace {

bool IsUnreserved(unsigned char c) {
  return ascii::IsAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSegmentSafe(unsigned char c) {
  if (IsUnreserved(c)) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

// Most request paths are clean already; this spares them the segment list.
bool IsClean(std::string_view path) {
  // front() needs a non-empty path; CleanPath answers the empty one before calling.
  if (path.front() != '/') return false;
  size_t start = 1;  // of the current segment
  // Runs one step past the end so that the last segment is checked too. Only that one may be
  // empty: "/a/" is clean, "/a//b" is not.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view segment = path.substr(start, i - start);
    bool last = i == path.size();
    if (segment == "." || segment == ".." || (segment.empty() && !last)) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

std::string CleanRootedPath(std::string_view path) {
  // The kept segments; ".." drops the last one and never climbs above the root.
  std::vector<std::string_view> kept;
  size_t pos = 0;
  // "/a/../b/" keeps a, drops it at "..", then keeps b, giving "/b". Empty segments are skipped,
  // so the trailing slash is lost here.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    pos = end + 1;
  }
  std::string out;
  out.reserve(path.size() + 1);
  for (std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  if (out.empty()) out.push_back('/');
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  if (IsClean(path)) return std::string(path);
  std::string cleaned = CleanRootedPath(path);
  // The root already ends in a slash; without the second test "/a/../" would become "//".
  if (path.back() == '/' && cleaned != "/") cleaned += '/';
  return cleaned;
}

errors::Result<std::string> PathUnescape(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      out += escaped[i];
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end fails rather than reading past it.
    int high = i + 2 < escaped.size() ? ascii::HexValue(escaped[i + 1]) : -1;
    int low = i + 2 < escaped.size() ? ascii::HexValue(escaped[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return errors::Fail("invalid URL escape \"" +
                          std::string(escaped.substr(i, std::min<size_t>(3, escaped.size() - i))) +
                          "\"");
    }
    // "%41" gives 4 * 16 + 1 = 65, "A". The output is not scanned again, so "%2541" becomes "%41".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string PathEscape(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    auto byte = static_cast<unsigned char>(c);
    // A slash is not in the safe set, so "a/b" becomes "a%2Fb" and stays one segment.
    if (IsSegmentSafe(byte)) {
      out += c;
    } else {
      AppendEscaped(out, byte);
    }
  }
  return out;
}

std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    // Slashes stay as separators. A "%" is escaped, so the input must be unescaped text: "%41"
    // would become "%2541".
    if (c == '/' || IsSegmentSafe(byte)) {
      out += c;
    } else {
      AppendEscaped(out, byte);
    }
  }
  return out;
}

}  // namespace http
