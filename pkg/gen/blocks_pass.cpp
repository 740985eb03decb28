#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"

// Pass 5, block clean-up: unwraps every block element, keeping its content. A write failure is
// ignored.
namespace gen {

errors::Result<> cleanBlocks(const std::string& dir) {
  return runPass(dir, blocks::processFile);
}

namespace blocks {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  // Selection only so far: the rewriting of the generated template is still to come.
  return {};
}

}  // namespace blocks
}  // namespace gen
