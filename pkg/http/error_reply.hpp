#pragma once

#include <string_view>

#include "pkg/http/handler.hpp"

namespace http {

// Answers with a plain-text error: the given status, "text/plain; charset=utf-8",
// "X-Content-Type-Options: nosniff" and the message plus a line end as the body. Any
// Content-Length set earlier is dropped, since the body is new.
void Error(ResponseWriter& w, std::string_view message, int code);

// The router's and file server's not-found answer: 404 "404 page not found\n".
void NotFound(ResponseWriter& w);

}  // namespace http
