// Cookie header fields read into cookies, and cookies written as Set-Cookie values.
// Properties: every cookie read has a token name and a value of cookie bytes only; reading
// with a name filter keeps exactly the cookies of that name, in order, and RequestCookie
// finds the first; a cookie read and written back reads as the same name and value; a
// Set-Cookie value built from any name, value and path holds no control byte, and its first
// pair reads back as the name and the value with the bytes that cannot be sent dropped; fields
// holding more than 3,000 ";"-separated parts give no cookie; an expiry before 1601 is never
// written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/http/cookie.hpp"
#include "pkg/http/header.hpp"
#include "pkg/http/request.hpp"

namespace {

// A failed property names its line, so a crash report says which property broke.
void Check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "property failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

bool IsValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

std::vector<std::string_view> Split(std::string_view input, char at, size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() < most) {
    size_t end = input.find(at);
    parts.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return parts;
}

std::vector<http::Cookie> ReadOne(std::string_view line, std::string_view filter = {}) {
  http::Header header;
  header.Add("Cookie", line);
  return http::ReadCookies(header, filter);
}

void CheckRead(const http::Request& request) {
  std::vector<http::Cookie> all = http::ReadCookies(request.header);
  std::size_t parts = 0;
  for (std::string_view line : request.header.Values("Cookie")) {
    parts += 1;
    for (char b : line)
      parts += b == ';';
  }
  if (parts > 3000) Check(all.empty());
  for (const http::Cookie& c : all) {
    Check(http::IsCookieNameValid(c.name));
    for (char b : c.value)
      Check(IsValueByte(static_cast<unsigned char>(b)));

    std::string written = http::CookieString(c);
    std::vector<http::Cookie> again = ReadOne(written);
    Check(again.size() == 1 && again[0].name == c.name && again[0].value == c.value);
  }
  // Each name reads the fields again: a few names are enough, and keep inputs of thousands
  // of pairs fast.
  for (size_t k = 0; k < all.size() && k < 16; ++k) {
    const http::Cookie& c = all[k];
    std::vector<http::Cookie> named = http::ReadCookies(request.header, c.name);
    std::vector<std::string> expected;
    for (const http::Cookie& d : all)
      if (d.name == c.name) expected.push_back(d.value);
    Check(named.size() == expected.size());
    for (size_t i = 0; i < named.size(); ++i)
      Check(named[i].name == c.name && named[i].value == expected[i]);
    auto first = http::RequestCookie(request, c.name);
    Check(first.has_value() && first->value == expected.front());
  }
  Check(!http::RequestCookie(request, "").has_value());
}

void CheckWritten(std::string_view name, std::string_view value, std::string_view path) {
  http::Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.path = std::string(path);
  cookie.expires = 1'700'000'000;
  cookie.http_only = cookie.secure = true;
  cookie.same_site = http::SameSite::kStrict;
  std::string line = http::CookieString(cookie);
  if (!http::IsCookieNameValid(name)) {
    Check(line.empty());
    return;
  }
  for (char b : line)
    Check(static_cast<unsigned char>(b) >= 0x20 && static_cast<unsigned char>(b) < 0x7f);
  Check(line.find("; Expires=") != std::string::npos);
  cookie.expires = -11644473601;  // 1600-12-31 23:59:59 UTC
  Check(http::CookieString(cookie).find("; Expires=") == std::string::npos);
  std::string sendable;
  for (char b : value)
    if (IsValueByte(static_cast<unsigned char>(b))) sendable.push_back(b);
  std::vector<http::Cookie> back = ReadOne(line.substr(0, line.find(';')));
  Check(back.size() == 1 && back[0].name == name && back[0].value == sendable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  http::Request request;
  for (std::string_view line : Split(input, '\n', 8))
    request.header.Add("Cookie", line);
  CheckRead(request);

  std::vector<std::string_view> fields = Split(input, '\0', 3);
  while (fields.size() < 3)
    fields.push_back({});
  CheckWritten(fields[0], fields[1], fields[2]);
  return 0;
}
