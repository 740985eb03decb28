#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/gen/css/css.hpp"

namespace gen::css {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isCombinator(char c) {
  return c == '>' || c == '+' || c == '~';
}

bool isNameByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Walks a selector byte by byte and tells, for each byte, whether it stands at the top level:
// outside parentheses, brackets, quotes and escapes, where separators mean something.
class SelectorScanner {
 public:
  explicit SelectorScanner(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  std::size_t pos() const { return pos_; }
  char current() const { return text_[pos_]; }
  bool atTopLevel() const { return depth_ == 0 && quote_ == 0 && !escaped_; }

  // Moves past the current byte, updating the nesting it opens or closes.
  void advance() {
    char c = text_[pos_++];
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (quote_ != 0) {
      if (c == quote_) quote_ = 0;
    } else if (c == '"' || c == '\'') {
      quote_ = c;
    } else if (c == '(' || c == '[') {
      ++depth_;
    } else if ((c == ')' || c == ']') && depth_ > 0) {
      --depth_;
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  char quote_ = 0;
  bool escaped_ = false;
};

// Cuts a selector list at its top-level commas; the commas are not part of the items.
std::vector<std::string_view> splitSelectorList(std::string_view selector) {
  std::vector<std::string_view> items;
  SelectorScanner scan(selector);
  std::size_t start = 0;
  while (!scan.done()) {
    if (scan.atTopLevel() && scan.current() == ',') {
      items.push_back(selector.substr(start, scan.pos() - start));
      start = scan.pos() + 1;
    }
    scan.advance();
  }
  items.push_back(selector.substr(start));
  return items;
}

std::string joinSelectorList(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

bool isLegacyPseudoElement(std::string_view name) {
  for (std::string_view legacy : {"before", "after", "first-line", "first-letter"}) {
    if (equalsIgnoringCase(name, legacy)) return true;
  }
  return false;
}

// Where a compound's pseudo-element begins ("::x", or ":before" and its legacy kin), or the
// compound's end: the class must go in front of it to keep the selector valid.
std::size_t pseudoElementStart(std::string_view compound) {
  SelectorScanner scan(compound);
  while (!scan.done()) {
    std::size_t at = scan.pos();
    if (scan.atTopLevel() && scan.current() == ':') {
      if (at + 1 < compound.size() && compound[at + 1] == ':') return at;
      std::size_t end = at + 1;
      while (end < compound.size() && isNameByte(compound[end]))
        ++end;
      if (isLegacyPseudoElement(compound.substr(at + 1, end - at - 1))) return at;
    }
    scan.advance();
  }
  return compound.size();
}

void appendScopedCompound(std::string& out, std::string_view compound, const std::string& cls) {
  if (compound.empty()) return;
  std::size_t split = pseudoElementStart(compound);
  out.append(compound.substr(0, split));
  out += '.';
  out += cls;
  out.append(compound.substr(split));
}

// Each compound of a complex selector gets the class; white space and the combinators
// between compounds are kept exactly as written.
std::string scopeComplexSelector(std::string_view item, const std::string& cls) {
  std::string out;
  SelectorScanner scan(item);
  std::size_t start = 0;
  while (!scan.done()) {
    char c = scan.current();
    if (scan.atTopLevel() && (isSpace(c) || isCombinator(c))) {
      appendScopedCompound(out, item.substr(start, scan.pos() - start), cls);
      out += c;
      start = scan.pos() + 1;
    }
    scan.advance();
  }
  appendScopedCompound(out, item.substr(start), cls);
  return out;
}

std::string scopeOrdinary(const std::string& selector, const std::string& cls) {
  std::vector<std::string> items;
  for (std::string_view item : splitSelectorList(selector)) {
    items.push_back(scopeComplexSelector(item, cls));
  }
  return joinSelectorList(items);
}

// ".C " in front of every item, after the blanks that lead it.
std::string scopeCascade(const std::string& selector, const std::string& cls) {
  std::vector<std::string> items;
  for (std::string_view item : splitSelectorList(selector)) {
    std::size_t lead = 0;
    while (lead < item.size() && isSpace(item[lead]))
      ++lead;
    std::string scoped(item.substr(0, lead));
    if (lead < item.size()) scoped += "." + cls + " ";
    scoped.append(item.substr(lead));
    items.push_back(std::move(scoped));
  }
  return joinSelectorList(items);
}

// Whether the selector's first compound is the html element ("html", "html.dark",
// "html[lang] body"): the component class is never on html, so a scoped rule would match
// nothing; such a rule styles the page, as a :root rule does.
bool startsAtHtml(std::string_view selector) {
  std::size_t lead = 0;
  while (lead < selector.size() && isSpace(selector[lead]))
    ++lead;
  const std::string_view rest = selector.substr(lead);
  if (rest.size() < 4 || !equalsIgnoringCase(rest.substr(0, 4), "html")) return false;
  if (rest.size() == 4) return true;
  const char next = rest[4];
  return isSpace(next) || isCombinator(next) || next == ',' || next == '.' || next == '#' ||
         next == '[' || next == ':';
}

bool isUnscoped(const std::string& selector) {
  return contains(selector, ":root") || contains(selector, ":global") ||
         contains(selector, "@font-face") || contains(selector, "@import") ||
         startsAtHtml(selector);
}

// Statements ("@layer a, b;", "@charset ...;") carry no braces, so they run into the
// selector of the rule after them. Gives where that rule's own prelude begins: after the
// last top-level ";" and the blanks behind it (0 when there is none).
std::size_t preludeStart(std::string_view selector) {
  std::size_t after = 0;
  SelectorScanner scan(selector);
  while (!scan.done()) {
    if (scan.atTopLevel() && scan.current() == ';') after = scan.pos() + 1;
    scan.advance();
  }
  while (after > 0 && after < selector.size() && isSpace(selector[after]))
    ++after;
  return after;
}

std::string_view atKeyword(std::string_view selector) {
  std::size_t end = 1;
  while (end < selector.size() && isNameByte(selector[end]))
    ++end;
  return selector.substr(1, end - 1);
}

// @supports, @container and @layer hold rules that need scoping like a media block's.
bool isGroupingAtRule(const std::string& selector) {
  std::string_view name = atKeyword(selector);
  return equalsIgnoringCase(name, "supports") || equalsIgnoringCase(name, "container") ||
         equalsIgnoringCase(name, "layer");
}

}  // namespace

cssRuleList scopeSelectors(cssRuleList& rules, const std::string& className) {
  cssRuleList additions;
  for (cssRule& rule : rules) {
    if (isUnscoped(rule.selector)) continue;
    const std::size_t prelude = rule.selector.starts_with('@') ? preludeStart(rule.selector) : 0;
    if (prelude > 0 && prelude < rule.selector.size()) {
      // The statements stay in front; the rule behind them is scoped on its own.
      const std::string statements = rule.selector.substr(0, prelude);
      cssRuleList own{rule};
      own[0].selector.erase(0, prelude);
      cssRuleList scoped = scopeSelectors(own, className);
      rule = scoped[0];
      rule.selector.insert(0, statements);
      additions.insert(additions.end(), scoped.begin() + 1, scoped.end());
      continue;
    }
    if (rule.typeOf == "media" || rule.typeOf == "group") {
      rule.ruleList = scopeSelectors(rule.ruleList, className);
      continue;
    }
    if (rule.selector.starts_with('@')) {
      // Other at-rules (@keyframes, @page, @property, ...) are no selectors.
      if (!isGroupingAtRule(rule.selector)) continue;
      rule.typeOf = "group";
      rule.ruleList = toRuleList(std::exchange(rule.block, ""));
      rule.ruleList = scopeSelectors(rule.ruleList, className);
      continue;
    }
    if (contains(rule.selector, ":cascade")) {
      rule.selector = scopeCascade(rule.selector, className);
      additions.push_back(cssRule{"", rule.selector, rule.block, {}});
      continue;
    }
    rule.selector = scopeOrdinary(rule.selector, className);
  }
  cssRuleList scoped = rules;
  scoped.insert(scoped.end(), additions.begin(), additions.end());
  return scoped;
}

}  // namespace gen::css
