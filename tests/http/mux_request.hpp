#pragma once

#include <string>

#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"

namespace mux_test {

// A request as the server hands it to the mux: method, Host and target, with the path and
// query taken from the target.
inline http::Request MakeRequest(std::string method, std::string host, std::string target) {
  http::Request req;
  req.method = std::move(method);
  req.host = std::move(host);
  req.target = target;
  std::size_t mark = target.find('?');
  req.path = target.substr(0, mark);
  if (mark != std::string::npos) req.raw_query = target.substr(mark + 1);
  return req;
}

inline http::Handler Nop() {
  return [](http::ResponseWriter&, http::Request&) {};
}

}  // namespace mux_test
