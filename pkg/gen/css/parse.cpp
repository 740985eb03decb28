#include <string>
#include <utility>

#include "pkg/gen/css/css.hpp"

namespace gen::css {
namespace {

std::string trimSpace(const std::string& text) {
  const char* blanks = " \t\n\f\r\v";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

cssRule completeRule(const std::string& selectorText, std::string body) {
  std::string selector = trimSpace(selectorText);
  if (selector.find("@media") != std::string::npos) {
    return cssRule{"media", std::move(selector), "", toRuleList(std::move(body))};
  }
  return cssRule{"rule", std::move(selector), std::move(body), {}};
}

}  // namespace

// Braces are counted wherever they stand, quoted text included; an unmatched "}" puts the
// depth out of step for the rest of the text, and an unclosed rule at the end is dropped.
cssRuleList toRuleList(std::string css) {
  clean(css);
  cssRuleList rules;
  long depth = 0;
  std::string selector;
  std::string body;
  for (char c : css) {
    if (c == '{' && depth == 0) {
      depth = 1;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (c == '}' && depth == 0) {
      rules.push_back(completeRule(selector, std::move(body)));
      selector.clear();
      body.clear();
    } else if (depth == 0) {
      selector += c;
    } else {
      body += c;
    }
  }
  return rules;
}

}  // namespace gen::css
