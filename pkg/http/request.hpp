#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/http/body.hpp"
#include "pkg/http/header.hpp"

namespace http {

// One parsed HTTP request, as the server hands it to a handler. Plain data: it knows
// nothing of sockets, and tests build it by hand.
struct Request {
  std::string method;     // "GET", as received (methods are case-sensitive)
  std::string target;     // the request target exactly as received: "/a%20b?x=1"
  std::string path;       // the escaped path of the target: "/a%20b" (absolute-form: its path)
  std::string raw_query;  // the text after "?", without it: "x=1"
  std::string host;       // the Host header, or the authority of an absolute-form target
  int version_major = 1;
  int version_minor = 1;
  Header header;
  RequestBody body;         // read when the handler asks for it (body.hpp)
  std::string remote_addr;  // "127.0.0.1:53422"

  // Set by the router when it selects a pattern for this request.
  std::string pattern;  // the selected pattern's text exactly as registered, or empty
  std::vector<std::pair<std::string, std::string>> path_values;  // named wildcards, unescaped

  // The value of the named wildcard of the selected pattern, or empty text.
  std::string_view PathValue(std::string_view name) const {
    for (const auto& [key, value] : path_values) {
      if (key == name) return value;
    }
    return {};
  }
};

}  // namespace http
