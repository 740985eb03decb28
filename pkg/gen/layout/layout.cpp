#include "pkg/gen/layout/layout.hpp"

#include <cstdio>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/partial/include.hpp"

namespace layout {

namespace {

void printError(const std::string& message, bool lineEnd) {
  std::fputs("ERROR: ", stdout);
  std::fwrite(message.data(), 1, message.size(), stdout);
  if (lineEnd) std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A failure of one level. A missing layout file costs only the level directly above it its
// layout; running into the nesting limit must stop the whole page.
struct Failure {
  errors::Error error;
  bool stopsPage;
  std::string src;  // of the layout element that failed
};

using Applied = std::expected<std::string, Failure>;

// Fills every layout block with the content of each page block of the same id, in order, so
// the last page block of an id wins.
void fillBlocks(const std::vector<domquery::NodePtr>& pageBlocks,
                const std::vector<domquery::NodePtr>& layoutBlocks) {
  for (const domquery::NodePtr& pageBlock : pageBlocks) {
    const std::string id = pageBlock->GetAttribute("id");
    for (const domquery::NodePtr& layoutBlock : layoutBlocks) {
      if (layoutBlock->GetAttribute("id") == id) layoutBlock->SetInnerHTML(pageBlock->InnerHTML());
    }
  }
}

// depth counts the layouts already being applied around this text.
Applied applyLayout(std::string_view htmlStr, int depth) {
  const domquery::NodePtr root = domquery::LoadHTML(htmlStr);
  const domquery::NodePtr layoutElement = root->QuerySelector("layout");
  if (layoutElement->TagName().empty()) return root->InnerHTML();

  const std::string src = layoutElement->GetAttribute("src");
  const std::string path = partial::IncludePath(src);
  if (depth >= kMaxNesting) {
    errors::Error limit{"layout nesting limit exceeded: more than " + std::to_string(kMaxNesting) +
                        " levels, next " + path};
    printError(limit.message, false);
    return std::unexpected(Failure{std::move(limit), true, src});
  }
  const auto layoutFile = partial::ReadFile(path);
  if (!layoutFile) {
    printError(layoutFile.error().message, false);
    return std::unexpected(Failure{layoutFile.error(), false, src});
  }

  const std::vector<domquery::NodePtr> pageBlocks = layoutElement->QuerySelectorAll("block");
  Applied inner = applyLayout(*layoutFile, depth + 1);
  std::string layoutText;
  if (inner) {
    layoutText = std::move(*inner);
  } else if (inner.error().stopsPage) {
    return inner;
  } else {
    printError(inner.error().error.message, true);
  }

  const domquery::NodePtr layoutRoot = domquery::LoadHTML(layoutText);
  fillBlocks(pageBlocks, layoutRoot->QuerySelectorAll("block"));
  layoutElement->SetOuterHTML(layoutRoot->InnerHTML());
  return root->InnerHTML();
}

}  // namespace

errors::Result<std::string> ProcessHTML(std::string_view htmlStr, std::string* failedSrc) {
  Applied applied = applyLayout(htmlStr, 0);
  if (!applied) {
    if (failedSrc != nullptr) *failedSrc = applied.error().src;
    return std::unexpected(std::move(applied.error().error));
  }
  return std::move(*applied);
}

// Each round unwraps the first block in document order, the outermost of its nesting, and the
// next query starts again from the root, where the blocks it held are now ordinary elements.
void clean(const domquery::NodePtr& root) {
  for (;;) {
    const domquery::NodePtr block = root->QuerySelector("block");
    if (block->TagName().empty()) return;
    block->SetOuterHTML(block->InnerHTML());
  }
}

}  // namespace layout
