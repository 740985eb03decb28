/*
 * Regroups, orders and prints lists of CSS rules. mergeMediaRules gathers media blocks with equal
 * preludes, orderRules sorts rules into imports, marked and plain ones, and rulesToCSSstr writes
 * the text. Both list functions build new lists and leave their input untouched. Ordering and
 * printing descend into media and group blocks, while merging looks at the top level only.
 */
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "pkg/gen/css/css.hpp"

namespace gen::css {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool holdsRules(const cssRule& rule) {
  return rule.typeOf == "media" || rule.typeOf == "group";
}

void removeAll(std::string& text, std::string_view part) {
  // The search resumes at the same index because erasing shifts the rest down to it.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
}

// Removes the marker the rule carries and tells whether it carried one.
bool stripMarker(cssRule& rule) {
  for (std::string_view marker : {":cascade", ":global"}) {
    if (contains(rule.selector, marker)) {
      removeAll(rule.selector, marker);
      return true;
    }
  }
  return false;
}

}  // namespace

cssRuleList mergeMediaRules(const cssRuleList& rules) {
  cssRuleList merged;
  // The map sorts by key, so this list keeps the order of first appearance.
  std::vector<std::string> preludes;
  std::map<std::string, cssRuleList, std::less<>> filed;
  for (const cssRule& rule : rules) {
    if (rule.typeOf != "media") {
      merged.push_back(rule);
      continue;
    }
    auto [slot, isNew] = filed.try_emplace(rule.selector);
    if (isNew) preludes.push_back(rule.selector);
    // Rules are appended in source order and repeats are kept, so the cascade inside the block
    // holds. For media A, rule r, media B, media A the result is r, A with both bodies, B.
    slot->second.insert(slot->second.end(), rule.ruleList.begin(), rule.ruleList.end());
  }
  for (const std::string& prelude : preludes) {
    merged.push_back(cssRule{"media", prelude, "", std::move(filed[prelude])});
  }
  return merged;
}

// "@import" only counts as the first statements of a stylesheet, so those rules lead, in
// their own order, ahead of the marked ones.
cssRuleList orderRules(const cssRuleList& rules) {
  cssRuleList imports;
  std::deque<cssRule> marked;
  cssRuleList plain;
  for (const cssRule& rule : rules) {
    cssRule copy = rule;
    if (holdsRules(copy)) copy.ruleList = orderRules(copy.ruleList);
    bool isImport = contains(copy.selector, "@import");
    // Runs for imports too, so their markers are removed as well.
    bool isMarked = stripMarker(copy);
    if (isImport) {
      imports.push_back(std::move(copy));
    } else if (isMarked) {
      // Pushing to the front reverses them: marked rules m1, m2, m3 come out as m3, m2, m1.
      marked.push_front(std::move(copy));
    } else {
      plain.push_back(std::move(copy));
    }
  }
  cssRuleList ordered = std::move(imports);
  ordered.insert(ordered.end(), marked.begin(), marked.end());
  ordered.insert(ordered.end(), plain.begin(), plain.end());
  return ordered;
}

std::string rulesToCSSstr(const cssRuleList& rules) {
  std::string out;
  for (const cssRule& rule : rules) {
    out += rule.selector;
    out += '{';
    // A media or group block prints its ruleList; its block text is ignored.
    out += holdsRules(rule) ? rulesToCSSstr(rule.ruleList) : rule.block;
    out += '}';
  }
  return out;
}

}  // namespace gen::css
