// Request paths mapped to files below the served directory, and path cleaning. Properties:
// the mapped path is relative with no empty, "." or ".." element and no NUL byte, so joined
// to the directory it names something inside it; cleaning gives an absolute clean path and is
// idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/http/fileserver.hpp"
#include "pkg/http/path.hpp"

namespace {

void CheckInside(std::string_view rel) {
  if (rel.starts_with('/')) std::abort();
  if (rel.empty()) return;
  size_t start = 0;
  while (true) {
    size_t end = rel.find('/', start);
    std::string_view element = rel.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") std::abort();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto rel = http::StaticRelativePath(input)) {
    if (rel->find('\0') != std::string::npos) std::abort();
    CheckInside(*rel);
  }

  std::string clean = http::CleanPath(input);
  if (!clean.starts_with('/') || clean.find("//") != std::string::npos) std::abort();
  if (http::CleanPath(clean) != clean) std::abort();
  CheckInside(http::CleanRootedPath(input).substr(1));
  return 0;
}
