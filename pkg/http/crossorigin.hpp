#pragma once

#include <set>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/mux.hpp"
#include "pkg/http/request.hpp"

namespace http {

// Refuses cross-origin browser requests that could change something (CSRF), from the headers
// that browsers set themselves and pages cannot forge:
//   - GET, HEAD and OPTIONS always pass: they are not meant to change anything.
//   - Sec-Fetch-Site "same-origin" or "none" (the user typed the address) passes; any other
//     value ("cross-site", "same-site": a sibling subdomain is another party) is refused.
//   - Without Sec-Fetch-Site (older browsers), an Origin whose host[:port] is not the request's
//     Host is refused; no Origin at all passes (same-origin requests of old browsers, and
//     clients that are not browsers, such as curl or another server).
// A refused request still passes when its Origin is one of the trusted origins or its path
// matches one of the exempt patterns.
class CrossOriginProtection {
 public:
  // Trusts requests from origin, compared byte for byte with the Origin header. origin is
  // "scheme://host[:port]" as browsers send it; a path, query or fragment is refused.
  errors::Result<> AddTrustedOrigin(std::string_view origin);

  // Lets requests that pattern (the router's syntax) matches through unchecked, for endpoints
  // that other sites are meant to post to (a payment provider's callback, say).
  errors::Result<> AddExemptPattern(std::string_view pattern);

  // Nothing when the request may go on; otherwise why it was refused, as the text of the 403.
  errors::Result<> Check(const Request& req) const;

 private:
  bool exempt(const Request& req) const;

  std::set<std::string, std::less<>> trusted_;
  Mux exempt_;
  bool has_exempt_ = false;
};

}  // namespace http
