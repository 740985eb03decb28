#include "pkg/vorn/response.hpp"

#include <chrono>
#include <string>

#include "pkg/http/cookie.hpp"
#include "pkg/http/redirect.hpp"

namespace vorn {

namespace {

// A fixed span of 365 days, not a calendar year.
constexpr std::chrono::seconds kCookieLifetime{365 * 24 * 60 * 60};

}  // namespace

void Res::Construct(http::ResponseWriter& writer, http::Request& request) {
  w = &writer;
  r = &request;
}

void Res::Send(std::string_view text) const {
  w->Write(text);
}

void Res::Redirect(std::string_view url) const {
  http::Redirect(*w, *r, url, 307);
}

void Res::Cookie(std::string_view name, std::string_view value) const {
  http::Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.path = "/";
  cookie.expires =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + kCookieLifetime);
  cookie.http_only = true;
  cookie.secure = true;
  cookie.same_site = http::SameSite::kStrict;
  http::SetCookie(*w, cookie);
}

void Res::Status(int code) const {
  w->WriteHeader(code);
}

void Res::Header(std::string_view name, std::string_view value) const {
  w->header().Set(name, value);
}

}  // namespace vorn
