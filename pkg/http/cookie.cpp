#include "pkg/http/cookie.hpp"
#include "pkg/http/header.hpp"

#include "pkg/http/date.hpp"

namespace http {

namespace {

// More pairs than this in a request's Cookie fields and none is read: a header full of tiny
// pairs ("a=;a=;...") would otherwise cost one cookie each.
constexpr std::size_t kMaxCookiePairs = 3000;

// 1601-01-01 00:00:00 UTC, the earliest expiry a Set-Cookie carries: a client fails to parse
// a cookie date with an earlier year (RFC 6265 section 5.1.1), so the attribute is left out.
constexpr std::time_t kEarliestExpires = -11644473600;

// Bytes a cookie value may hold. Space and comma are let through here, as browsers send
// them; when writing, a value that has them is quoted.
bool IsCookieValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

bool ParseCookieValue(std::string_view raw, std::string& out) {
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  for (char c : raw) {
    if (!IsCookieValueByte(static_cast<unsigned char>(c))) return false;
  }
  out.assign(raw);
  return true;
}

std::string SanitizeCookieValue(std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value) {
    if (IsCookieValueByte(static_cast<unsigned char>(c))) clean.push_back(c);
  }
  if (clean.find_first_of(" ,") != std::string::npos) return '"' + clean + '"';
  return clean;
}

// A path attribute may hold any printable byte but ";".
std::string SanitizeCookiePath(std::string_view path) {
  std::string clean;
  clean.reserve(path.size());
  for (char c : path) {
    if (c >= 0x20 && c < 0x7f && c != ';') clean.push_back(c);
  }
  return clean;
}

void ReadLine(std::string_view line, std::string_view filter, std::vector<Cookie>& out) {
  while (!line.empty()) {
    std::size_t semicolon = line.find(';');
    std::string_view part = TrimBlanks(line.substr(0, semicolon));
    line = semicolon == std::string_view::npos ? std::string_view() : line.substr(semicolon + 1);
    if (part.empty()) continue;
    std::size_t equals = part.find('=');
    std::string_view name = TrimBlanks(part.substr(0, equals));
    std::string_view raw_value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    if (!IsCookieNameValid(name)) continue;
    if (!filter.empty() && name != filter) continue;
    Cookie cookie;
    if (!ParseCookieValue(raw_value, cookie.value)) continue;
    cookie.name.assign(name);
    out.push_back(std::move(cookie));
  }
}

// The pairs the Cookie fields hold at most: one more than the separators of each field.
std::size_t CountCookiePairs(const std::vector<std::string_view>& lines) {
  std::size_t pairs = 0;
  for (std::string_view line : lines) {
    pairs += 1;
    for (char c : line)
      pairs += c == ';';
  }
  return pairs;
}

}  // namespace

bool IsCookieNameValid(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::vector<Cookie> ReadCookies(const Header& header, std::string_view filter) {
  std::vector<Cookie> cookies;
  std::vector<std::string_view> lines = header.Values("Cookie");
  if (CountCookiePairs(lines) > kMaxCookiePairs) return cookies;
  for (std::string_view line : lines) {
    ReadLine(TrimBlanks(line), filter, cookies);
  }
  return cookies;
}

errors::Result<Cookie> RequestCookie(const Request& request, std::string_view name) {
  if (name.empty()) return errors::Fail(std::string(kErrNoCookie));
  std::vector<Cookie> found = ReadCookies(request.header, name);
  if (found.empty()) return errors::Fail(std::string(kErrNoCookie));
  return std::move(found.front());
}

std::string CookieString(const Cookie& cookie) {
  if (!IsCookieNameValid(cookie.name)) return {};
  std::string out = cookie.name;
  out += '=';
  out += SanitizeCookieValue(cookie.value);
  if (!cookie.path.empty()) {
    out += "; Path=";
    out += SanitizeCookiePath(cookie.path);
  }
  if (cookie.expires != 0 && cookie.expires >= kEarliestExpires) {
    out += "; Expires=";
    out += FormatHTTPDate(cookie.expires);
  }
  if (cookie.http_only) out += "; HttpOnly";
  if (cookie.secure) out += "; Secure";
  switch (cookie.same_site) {
    case SameSite::kDefault:
      break;
    case SameSite::kLax:
      out += "; SameSite=Lax";
      break;
    case SameSite::kStrict:
      out += "; SameSite=Strict";
      break;
    case SameSite::kNone:
      out += "; SameSite=None";
      break;
  }
  return out;
}

void SetCookie(ResponseWriter& w, const Cookie& cookie) {
  std::string line = CookieString(cookie);
  if (!line.empty()) w.header().Add("Set-Cookie", line);
}

}  // namespace http
