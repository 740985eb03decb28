#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"

namespace http {

// What the mux does with a request: run the handler of the pattern it selects, or answer
// itself.
struct Selection {
  enum class Answer {
    kHandler,           // handler, pattern and path_values are set
    kRedirect,          // status 301 (GET, HEAD) or 308, location set (query kept)
    kMethodNotAllowed,  // status 405, allow set ("GET, HEAD, POST")
    kNotFound,          // status 404
    kBadRequest,        // status 400: a "*" target, which names no resource
  };
  Answer answer = Answer::kNotFound;
  int status = 404;     // 0 for kHandler
  std::string pattern;  // the selected pattern exactly as registered; empty when none
  std::vector<std::pair<std::string, std::string>> path_values;  // wildcard name → unescaped
  std::string location;
  std::string allow;
  const Handler* handler = nullptr;  // valid while the mux lives
};

// A request router over patterns "[METHOD ][HOST]/[PATH]" with {name}, {name...} and {$}
// wildcards, subtree patterns ending in "/", and most-specific-wins precedence. Patterns are
// registered during start-up; after Freeze the mux only reads, so Select and ServeHTTP are
// safe to call from many threads at once.
class Mux {
 public:
  Mux();
  ~Mux();
  Mux(Mux&&) noexcept;
  Mux& operator=(Mux&&) noexcept;

  // Registers handler for pattern. Refuses malformed patterns, patterns that conflict with one
  // registered before (the message names both), an empty handler, and any registration after
  // Freeze.
  errors::Result<> Handle(std::string_view pattern, Handler handler);

  // Closes registration: from here on the mux is read-only.
  void Freeze() { frozen_ = true; }
  bool Frozen() const { return frozen_; }

  // Decides what to do with a request, without running anything.
  Selection Select(const Request& req) const;

  // Sets req.pattern and req.path_values and runs the selected handler, or writes the mux's
  // own answer (redirect, 405 with Allow, 404, 400).
  void ServeHTTP(ResponseWriter& w, Request& req) const;

  // Carries out a selection Select made for req, for callers that looked at it first (to
  // choose a thread, say) and do not want the request routed twice.
  void Serve(ResponseWriter& w, Request& req, Selection selection) const;

 private:
  struct Route;
  struct Node;

  std::vector<std::unique_ptr<Route>> routes_;
  std::unique_ptr<Node> root_;
  // The most segments of a pattern that can match a path ending in "/" exactly; longer paths
  // need no trailing-slash redirect check.
  size_t longest_slash_pattern_ = 0;
  bool frozen_ = false;
};

// The Host header without its port: "example.com:8080" → "example.com", "[::1]:80" → "::1".
std::string_view StripHostPort(std::string_view host);

}  // namespace http
