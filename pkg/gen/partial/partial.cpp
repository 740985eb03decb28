#include "pkg/gen/partial/partial.hpp"

#include <cstdio>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/partial/include.hpp"

namespace partial {

namespace {

void printError(const std::string& message) {
  std::fputs("ERROR: ", stdout);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fflush(stdout);
}

// Replaces the part element by the partial's tree, with the part's content in the partial's
// first slot.
void insertPartial(const domquery::NodePtr& part, const std::string& partialText) {
  const domquery::NodePtr partialRoot = domquery::LoadHTML(partialText);
  const domquery::NodePtr slot = partialRoot->QuerySelector("slot");
  if (!slot->TagName().empty()) slot->SetOuterHTML(part->InnerHTML());
  part->SetOuterHTML(partialRoot->InnerHTML());
}

}  // namespace

// Each round parses the whole page again and expands its first part element, so part elements
// brought in by a partial or by slot content are expanded in later rounds. The rounds run as a
// loop; a failure is printed once for every round that was entered, as each level of a
// recursive expansion would print it on its way out.
errors::Result<std::string> ProcessHTML(std::string_view htmlStr, std::string* failedSrc) {
  std::string text(htmlStr);
  for (int expanded = 0;; ++expanded) {
    const domquery::NodePtr root = domquery::LoadHTML(text);
    const domquery::NodePtr part = root->QuerySelector("part");
    if (part->TagName().empty()) return root->InnerHTML();

    const std::string src = part->GetAttribute("src");
    const std::string path = IncludePath(src);
    if (failedSrc != nullptr) *failedSrc = src;
    if (expanded == kMaxExpansions) {
      // Printed once: a thousand copies of it on one line would bury the message.
      errors::Error limit{"partial expansion limit exceeded: more than " +
                          std::to_string(kMaxExpansions) + " part elements, next " + path};
      printError(limit.message);
      return std::unexpected(std::move(limit));
    }
    auto partialText = ReadFile(path);
    if (!partialText) {
      for (int level = 0; level <= expanded; ++level)
        printError(partialText.error().message);
      return std::unexpected(partialText.error());
    }
    insertPartial(part, *partialText);
    text = root->InnerHTML();
  }
}

}  // namespace partial
