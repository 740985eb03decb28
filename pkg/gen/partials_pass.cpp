#include "pkg/gen/files.hpp"
#include "pkg/gen/partial/partial.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"
#include "pkg/gen/print.hpp"

// Pass 2, partials: expands every part element through partial::ProcessHTML. A failure is returned
// after the path is printed; a write failure is returned.
namespace gen {

errors::Result<> processPartials(const std::string& dir) {
  return runPass(dir, partials::processFile);
}

namespace partials {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  auto page = ReadFile(path);
  if (!page) return std::unexpected(page.error());
  std::string failedSrc;
  auto expanded = partial::ProcessHTML(*page, &failedSrc);
  if (!expanded) {
    // Ends the "ERROR: " line of the expansion and names the page; the file keeps its content.
    PrintLine("\n" + path);
    return std::unexpected(withElementOrigin(expanded.error(), path, "part", failedSrc));
  }
  return WriteFile(path, *expanded);
}

}  // namespace partials
}  // namespace gen
