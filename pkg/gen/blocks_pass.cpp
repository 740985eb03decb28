#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/layout/layout.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"

// Pass 5, block clean-up: unwraps every block element, keeping its content. A write failure is
// printed and kept for the end of the run.
namespace gen {

errors::Result<> cleanBlocks(const std::string& dir) {
  return runPass(dir, blocks::processFile);
}

namespace blocks {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  auto page = ReadFile(path);
  if (!page) return std::unexpected(page.error());
  const domquery::NodePtr root = domquery::LoadHTML(*page);
  layout::clean(root);
  keepWriteFailure(WriteFile(path, root->InnerHTML()));
  return {};
}

}  // namespace blocks
}  // namespace gen
