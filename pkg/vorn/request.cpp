#include "pkg/vorn/request.hpp"

#include "pkg/http/cookie.hpp"
#include "pkg/vorn/router.hpp"

namespace vorn {

void Req::Construct(http::Request& request) {
  r = &request;
  AppURL = "/" + request.host;
  Path = request.target;
  ParentPath = getParentPath();
  Pattern = getPattern();
  Ctx.clear();
}

errors::Result<std::string> Req::Cookie(std::string_view name) const {
  auto cookie = http::RequestCookie(*r, name);
  if (!cookie) return std::unexpected(cookie.error());
  return std::move(cookie->value);
}

std::string_view Req::PathValue(std::string_view name) const {
  return r->PathValue(name);
}

// Every segment but the last, each behind one "/", empty ones skipped: "/a//b/c" -> "/a/b".
// A "/" in the query counts like any other.
std::string Req::getParentPath() const {
  std::string parent;
  std::string_view rest = Path;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    std::string_view segment = rest.substr(0, slash);
    if (!segment.empty()) {
      parent += '/';
      parent += segment;
    }
    rest.remove_prefix(slash + 1);
  }
  return parent;
}

// The router has already selected the pattern when it hands the request to a route; a request
// that did not come through the router is asked about now.
std::string Req::getPattern() const {
  if (!r->pattern.empty()) return r->pattern;
  return Router().Select(*r).pattern;
}

}  // namespace vorn
