/*
 * Rebuilds the stylesheet from the rules gathered in css::appRuleList, so rules appended after a
 * call reach the file only with the next call.
 */
#include "pkg/gen/stylesheet.hpp"

#include "pkg/gen/css/css.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/print.hpp"

namespace gen {

void writeAppStylesheet() {
  css::appRuleList = css::mergeMediaRules(css::appRuleList);
  css::appRuleList = css::orderRules(css::appRuleList);
  auto written = WriteFile(kAppStylesheet, css::rulesToCSSstr(css::appRuleList));
  if (!written) PrintLine(written.error().message);
}

}  // namespace gen
