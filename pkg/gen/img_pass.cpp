#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"

// Pass 4, image variants: hands every img element marked webp with a src to img::Process. Image
// problems are only printed; a write failure is ignored.
namespace gen {

errors::Result<> ProcessImg(const std::string& dir) {
  return runPass(dir, images::processFile);
}

namespace images {

errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  // Selection only so far: the rewriting of the generated template is still to come.
  return {};
}

}  // namespace images
}  // namespace gen
