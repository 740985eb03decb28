#include "pkg/http/crossorigin.hpp"

#include <string>

namespace http {

namespace {

bool IsSafeMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// The host[:port] of an origin "scheme://host[:port]"; empty when the text has no such form
// (the opaque origin "null", say).
std::string_view OriginHost(std::string_view origin) {
  std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::string_view authority = origin.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  return authority;
}

errors::Error InvalidOrigin(std::string_view origin, std::string_view why) {
  return errors::Error{"invalid origin \"" + std::string(origin) + "\": " + std::string(why)};
}

}  // namespace

errors::Result<> CrossOriginProtection::AddTrustedOrigin(std::string_view origin) {
  std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) {
    return std::unexpected(InvalidOrigin(origin, "scheme is required"));
  }
  std::string_view rest = origin.substr(scheme_end + 3);
  std::size_t authority_end = rest.find_first_of("/?#");
  if (rest.substr(0, authority_end).empty()) {
    return std::unexpected(InvalidOrigin(origin, "host is required"));
  }
  if (authority_end != std::string_view::npos) {
    return std::unexpected(InvalidOrigin(origin, "path, query, and fragment are not allowed"));
  }
  trusted_.emplace(origin);
  return {};
}

errors::Result<> CrossOriginProtection::AddExemptPattern(std::string_view pattern) {
  // The handler never runs: the mux only says whether a pattern matches.
  auto added = exempt_.Handle(pattern, [](ResponseWriter&, Request&) {});
  if (!added) return added;
  has_exempt_ = true;
  return {};
}

bool CrossOriginProtection::exempt(const Request& req) const {
  if (has_exempt_ && exempt_.Select(req).answer == Selection::Answer::kHandler) return true;
  std::string_view origin = req.header.Get("Origin");
  return !origin.empty() && trusted_.contains(origin);
}

errors::Result<> CrossOriginProtection::Check(const Request& req) const {
  if (IsSafeMethod(req.method)) return {};

  std::string_view site = req.header.Get("Sec-Fetch-Site");
  if (!site.empty()) {
    if (site == "same-origin" || site == "none" || exempt(req)) return {};
    return errors::Fail("cross-origin request detected from Sec-Fetch-Site header");
  }

  std::string_view origin = req.header.Get("Origin");
  // Neither header: a same-origin request of an old browser, or no browser at all.
  if (origin.empty()) return {};
  // The Host carries no scheme, so an http page posting to the https site passes here; every
  // browser of the last years sends Sec-Fetch-Site, which tells the two apart.
  if (OriginHost(origin) == req.host) return {};
  if (exempt(req)) return {};
  return errors::Fail(
      "cross-origin request detected, and/or browser is out of date: Sec-Fetch-Site is missing, "
      "and Origin does not match Host");
}

}  // namespace http
