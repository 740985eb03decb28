#pragma once

#include <string>
#include <vector>

// The scoped stylesheet engine: a text transformer that cuts style text into rules and media
// blocks, rewrites their selectors for one component class, and merges and orders the rules
// of all templates into the application stylesheet. It knows the braces, "@media", the
// grouping at-rules and the markers ":root", ":global", ":cascade", "@font-face", "@import";
// every other piece of CSS passes through as text.
namespace gen::css {

struct cssRule;
using cssRuleList = std::vector<cssRule>;

// One rule or one block of rules.
//   typeOf   "media" for a media block, "group" for an @supports, @container or @layer block
//            whose rules were scoped, "rule" (or empty) for anything else.
//   selector the text in front of the opening brace, trimmed; for blocks the whole prelude.
//   block    for a rule, the text between its outer braces as it stood after cleaning.
//   ruleList for a media or group block, the rules of its body.
struct cssRule {
  std::string typeOf;
  std::string selector;
  std::string block;
  cssRuleList ruleList;

  bool operator==(const cssRule&) const = default;
};

// The scoped rules of every page template of this run, in template order; filled by the
// template scoping pass and consumed by the stylesheet finalisation.
extern cssRuleList appRuleList;

// Collapses every run of white space (tab, line feed, form feed, carriage return, space) to
// one space, then removes every comment from "/*" to the nearest "*/".
void clean(std::string& css);

// Cleans the text and parses it into rules and media blocks. Never fails: malformed text
// gives fewer or odd rules.
cssRuleList toRuleList(std::string css);

// Rewrites the selectors of the given rules so they apply only inside the component with the
// class className (without the dot), and returns them followed by the ":cascade" copies.
cssRuleList scopeSelectors(cssRuleList& rules, const std::string& className);

// One media block per distinct prelude, in order of first appearance, after all other rules.
cssRuleList mergeMediaRules(const cssRuleList& rules);

// "@import" rules first, then the ":cascade" and ":global" rules (last one first, markers
// removed), then the others in their order; applied inside blocks too.
cssRuleList orderRules(const cssRuleList& rules);

// selector{block} for each rule, blocks serialised recursively, with nothing in between.
std::string rulesToCSSstr(const cssRuleList& rules);

}  // namespace gen::css
