#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/http/header.hpp"
#include "pkg/http/request.hpp"

namespace http {

enum class SameSite { kDefault, kLax, kStrict, kNone };

// One cookie: a name=value pair read from a Cookie header, or a cookie to send with
// Set-Cookie and the attributes it carries.
struct Cookie {
  std::string name;
  std::string value;
  std::string path;         // sent as "; Path=..." when not empty
  std::time_t expires = 0;  // sent as "; Expires=<HTTP date>" when not 0 nor before 1601
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::kDefault;
};

// The message of a lookup that finds no cookie of that name.
inline constexpr std::string_view kErrNoCookie = "http: named cookie not present";

// Every valid name=value pair of the Cookie header fields, in order across the fields. Blanks
// around a pair and around its name are trimmed. Pairs whose name is not a token or whose
// value holds bytes outside the cookie-value set are skipped; a value in double quotes loses
// them. Fields that hold more than 3,000 pairs (counted as ";"-separated parts) yield no
// cookie at all. With a non-empty filter only pairs of that name are kept.
std::vector<Cookie> ReadCookies(const Header& header, std::string_view filter = {});

// The first cookie called name that the request carries. An empty name, or none of that name,
// fails with kErrNoCookie.
errors::Result<Cookie> RequestCookie(const Request& request, std::string_view name);

// The Set-Cookie value for the cookie: "name=value; Path=/; Expires=...; HttpOnly; Secure;
// SameSite=Strict" with the attributes that are set (an expiry before the year 1601 is left
// out). Bytes of the value outside the cookie-value set are dropped, and a value holding a
// space or comma is quoted. Empty text when the name is not a valid cookie name (such a cookie
// is not sent).
std::string CookieString(const Cookie& cookie);

// Adds one Set-Cookie header for the cookie, beside any already present; nothing when the
// cookie's name is invalid.
void SetCookie(ResponseWriter& w, const Cookie& cookie);

// True when name is a non-empty HTTP token, as cookie names must be.
bool IsCookieNameValid(std::string_view name);

}  // namespace http
