/*
 * Sends plain-text error answers: Error settles the headers before it calls WriteHeader, then
 * writes the body, and NotFound goes through it.
 */
#include "pkg/http/error_reply.hpp"

#include <string>

namespace http {

void Error(ResponseWriter& w, std::string_view message, int code) {
  Header& h = w.header();
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  std::string body(message);
  body += '\n';
  w.Write(body);
}

void NotFound(ResponseWriter& w) {
  Error(w, "404 page not found", 404);
}

}  // namespace http
