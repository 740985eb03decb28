#include "pkg/gen/css/css.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/html/html.hpp"
#include "pkg/gen/names.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"
#include "pkg/gen/scripts.hpp"

// Pass 1, template scoping: every page template becomes a component with its own class on
// its elements, its first style scoped into appRuleList and its scripts moved out, written
// as its generated template.
namespace gen {

errors::Result<> processTemplate(const std::string& dir) {
  return runPass(dir, templates::processFile);
}

namespace templates {

// The order is fixed: the classes must be on the elements before the scripts look for the
// first classed element, and the style must be out before the scripts are moved.
errors::Result<> processFile(const std::string& path) {
  if (!IsPageTemplate(path)) return {};
  auto page = ReadFile(path);
  if (!page) return std::unexpected(page.error());
  WarnActionsInMovedScripts(path, *page);
  std::string className = genRandName(8);
  std::string htmlStr = html::AddClassAttr(*page, className);
  std::string cssText = html::ExtractCSS(htmlStr);
  css::cssRuleList rules = css::toRuleList(cssText);
  css::cssRuleList scoped = css::scopeSelectors(rules, className);
  css::appRuleList.insert(css::appRuleList.end(), scoped.begin(), scoped.end());
  htmlStr = ProcessJs(htmlStr, className);
  return WriteFile(GeneratedPath(path), htmlStr);
}

}  // namespace templates
}  // namespace gen
