#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"

// Pass 2, partials: expands every part element through partial::ProcessHTML. A failure is returned
// after the path is printed; a write failure is returned.
namespace gen {

errors::Result<> processPartials(const std::string& dir) {
  return runPass(dir, partials::processFile);
}

namespace partials {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  // Selection only so far: the rewriting of the generated template is still to come.
  return {};
}

}  // namespace partials
}  // namespace gen
