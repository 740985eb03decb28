// Feeds lines to the pattern parser and the router. The first lines are patterns to register,
// the last one a request path. Properties: nothing crashes; comparison of two parsed patterns
// is antisymmetric and conflicts are symmetric; a selected pattern is one that was
// registered, with one value per named wildcard.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/http/mux.hpp"
#include "pkg/http/pattern.hpp"

namespace {

http::Relationship Inverse(http::Relationship r) {
  switch (r) {
    case http::Relationship::kMoreGeneral:
      return http::Relationship::kMoreSpecific;
    case http::Relationship::kMoreSpecific:
      return http::Relationship::kMoreGeneral;
    default:
      return r;
  }
}

std::vector<std::string_view> Lines(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty() && lines.size() < 8) {
    size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines = Lines(input);
  if (lines.empty()) return 0;
  std::string_view request_path = lines.back();
  lines.pop_back();

  std::vector<http::Pattern> parsed;
  http::Mux mux;
  std::set<std::string> registered;
  for (std::string_view line : lines) {
    if (auto p = http::ParsePattern(line)) parsed.push_back(std::move(*p));
    if (mux.Handle(line, [](http::ResponseWriter&, http::Request&) {})) {
      registered.emplace(line);
    }
  }
  for (const auto& a : parsed) {
    for (const auto& b : parsed) {
      if (http::ComparePatterns(a, b) != Inverse(http::ComparePatterns(b, a))) std::abort();
      bool conflict = http::ConflictsWith(a, b);
      if (conflict != http::ConflictsWith(b, a)) std::abort();
      if (conflict) (void)http::DescribeConflict(a, b);
    }
  }
  mux.Freeze();

  for (const char* method : {"GET", "HEAD", "POST"}) {
    http::Request req;
    req.method = method;
    req.host = "example.com:80";
    req.path = std::string(request_path);
    http::Selection s = mux.Select(req);
    if (s.answer == http::Selection::Answer::kHandler) {
      if (!registered.contains(s.pattern)) std::abort();
      auto pattern = http::ParsePattern(s.pattern);
      size_t named = 0;
      for (const auto& seg : pattern->segments)
        named += seg.wild && !seg.text.empty();
      if (s.path_values.size() != named) std::abort();
    }
  }
  return 0;
}
