/*
 * Parses the page into a domquery tree, edits tokens there and serialises the root again, so text
 * outside the edited tags comes back byte for byte.
 */
#include "pkg/gen/html/html.hpp"

#include <array>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace gen::html {

bool isExcludedTag(std::string_view tagName) {
  static constexpr std::array<std::string_view, 11> kExcluded = {
      "html",  "head", "style", "script", "link", "meta",
      "title", "slot", "block", "layout", "part"};
  for (std::string_view name : kExcluded) {
    if (tagName == name) return true;
  }
  return false;
}

std::string AddClassAttr(const std::string& htmlStr, const std::string& className) {
  domquery::NodePtr root = domquery::LoadHTML(htmlStr);
  for (const domquery::NodePtr& element : root->QuerySelectorAll("*")) {
    if (!isExcludedTag(element->TagName())) element->ClassListAdd(className);
  }
  return root->InnerHTML();
}

std::string ExtractCSS(std::string& htmlStr) {
  domquery::NodePtr root = domquery::LoadHTML(htmlStr);
  domquery::NodePtr style = root->QuerySelector("style");
  std::string css = style->InnerHTML();
  // Also covers a page without a style element, where the lookup gives a detached node with no
  // children.
  if (css.empty()) return css;
  // Clears the node's children and parses its parent again, so css had to be copied before:
  // "<style>a{}</style><p>" leaves "<p>".
  style->SetOuterHTML("");
  htmlStr = root->InnerHTML();
  return css;
}

}  // namespace gen::html
