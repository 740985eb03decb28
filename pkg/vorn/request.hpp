#pragma once

#include <map>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/http/request.hpp"
#include "pkg/tmpl/value.hpp"

namespace vorn {

// The request as the middleware and the route handler see it: the HTTP request, a few values
// derived from it when it arrives, and a per-request map in which middleware leave values for
// the stages after them ("Sess": the session record). One per request; not shared.
struct Req {
  http::Request* r = nullptr;
  std::string AppURL;      // "/" + the Host value as sent: "/localhost:3000"; "/" without one
  std::string Path;        // the raw request target: not decoded, query included
  std::string ParentPath;  // Path without its last segment, empty segments dropped
  std::string Pattern;     // the matched route pattern exactly as registered: "/{$}"
  std::map<std::string, tmpl::Value> Ctx;

  // Fills this Req for the request. Never fails.
  void Construct(http::Request& request);

  // The value of the first cookie called name among the Cookie headers. An empty name, or none
  // of that name, fails with "http: named cookie not present".
  errors::Result<std::string> Cookie(std::string_view name) const;

  // The value of the matched pattern's wildcard {name}, unescaped; empty when there is none.
  std::string_view PathValue(std::string_view name) const;

 private:
  std::string getParentPath() const;
  std::string getPattern() const;
};

}  // namespace vorn
