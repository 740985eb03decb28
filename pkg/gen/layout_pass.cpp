#include "pkg/gen/files.hpp"
#include "pkg/gen/layout/layout.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"
#include "pkg/gen/print.hpp"

// Pass 3, layouts: applies the first layout element through layout::ProcessHTML. A failure is
// returned after the path is printed; a write failure is printed and kept for the end of the
// run.
namespace gen {

errors::Result<> processLayout(const std::string& dir) {
  return runPass(dir, layouts::processFile);
}

namespace layouts {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  auto page = ReadFile(path);
  if (!page) return std::unexpected(page.error());
  std::string failedSrc;
  auto applied = layout::ProcessHTML(*page, &failedSrc);
  if (!applied) {
    // Ends the "ERROR: " line of the layout and names the page; the file keeps its content.
    PrintLine("\n" + path);
    return std::unexpected(withElementOrigin(applied.error(), path, "layout", failedSrc));
  }
  keepWriteFailure(WriteFile(path, *applied));
  return {};
}

}  // namespace layouts
}  // namespace gen
