// Feeds arbitrary style text through the whole stylesheet engine: parsing, scoping with a
// component class, media merging, ordering and serialisation. Beyond the sanitizers it checks
// the invariants that hold for any input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pkg/gen/css/css.hpp"

namespace {

using gen::css::cssRule;
using gen::css::cssRuleList;

std::size_t countRules(const cssRuleList& rules) {
  std::size_t count = 0;
  for (const cssRule& rule : rules)
    count += 1 + countRules(rule.ruleList);
  return count;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string cleaned = text;
  gen::css::clean(cleaned);
  check(cleaned.size() <= text.size());

  cssRuleList rules = gen::css::toRuleList(text);
  cssRuleList scoped = gen::css::scopeSelectors(rules, "Abcdefgh");
  check(scoped.size() >= rules.size());

  cssRuleList merged = gen::css::mergeMediaRules(scoped);
  check(countRules(merged) <= countRules(scoped));
  cssRuleList ordered = gen::css::orderRules(merged);
  check(ordered.size() == merged.size());

  std::string sheet = gen::css::rulesToCSSstr(ordered);
  // Every rule writes at least its two braces.
  check(sheet.size() >= 2 * countRules(ordered));
  return 0;
}
