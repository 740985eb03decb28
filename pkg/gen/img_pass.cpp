#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/img/img.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"

// Pass 4, image variants: hands every img element marked webp with a src to img::Process. Image
// problems are only printed; a write failure is printed and kept for the end of the run.
namespace gen {

errors::Result<> ProcessImg(const std::string& dir) {
  return runPass(dir, images::processFile);
}

namespace images {

namespace {

// The template's directory, against which a relative image src is taken.
std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// The file is written back even when no image changed.
errors::Result<> processFile(const std::string& path) {
  if (!IsGeneratedTemplate(path)) return {};
  auto page = ReadFile(path);
  if (!page) return std::unexpected(page.error());
  const domquery::NodePtr root = domquery::LoadHTML(*page);
  const std::string dir = directoryOf(path);
  for (const domquery::NodePtr& image : root->QuerySelectorAll("img")) {
    if (image->HasAttribute("webp") && image->HasAttribute("src")) img::Process(dir, image);
  }
  keepWriteFailure(WriteFile(path, root->InnerHTML()));
  return {};
}

}  // namespace images
}  // namespace gen
