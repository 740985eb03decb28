#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"

// Pass 3, layouts: applies the first layout element through layout::ProcessHTML. A failure is
// returned after the path is printed; a write failure is ignored.
namespace gen {

errors::Result<> processLayout(const std::string& dir) {
  return runPass(dir, layouts::processFile);
}

namespace layouts {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  // Selection only so far: the rewriting of the generated template is still to come.
  return {};
}

}  // namespace layouts
}  // namespace gen
