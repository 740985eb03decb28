#include "pkg/tmpl/escape/js_context.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "pkg/ascii/ascii.hpp"

namespace tmpl::escape {

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsJSIdentByte(char ch) {
  return ch == '$' || ch == '_' || ascii::IsAlnum(ch);
}

bool IsJSSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r';
}

// The identifier that ends at `end` in s, white space before `end` skipped; its start in
// `start`. Empty for a property or private name (`x.if`, `this.#for`), which is no keyword.
std::string_view KeywordBefore(std::string_view s, size_t end, size_t& start) {
  while (end > 0 && IsJSSpace(s[end - 1]))
    --end;
  start = end;
  while (start > 0 && IsJSIdentByte(s[start - 1]))
    --start;
  if (start > 0 && (s[start - 1] == '.' || s[start - 1] == '#')) return {};
  return s.substr(start, end - start);
}

// Whether the `(` at s[paren] opens the condition of if, while, for (also `for await`) or
// with: after its `)` comes a statement, not an operator.
bool OpensCondition(std::string_view s, size_t paren) {
  size_t start;
  std::string_view word = KeywordBefore(s, paren, start);
  if (word == "await") word = KeywordBefore(s, start, start) == "for" ? "for" : "";
  return word == "if" || word == "while" || word == "for" || word == "with";
}

// Follows the parentheses of a run of JS tokens; true when the run's last `)` closed a
// condition.
bool TrackParens(Context& c, std::string_view run) {
  constexpr uint16_t kKept = 64;  // the bits of js_paren_conditions
  bool closed_condition = false;
  for (size_t k = run.find_first_of("()"); k != npos; k = run.find_first_of("()", k + 1)) {
    if (run[k] == '(') {
      if (c.js_paren_depth < kKept) {
        c.js_paren_conditions = (c.js_paren_conditions << 1) | (OpensCondition(run, k) ? 1 : 0);
      }
      if (c.js_paren_depth < UINT16_MAX) ++c.js_paren_depth;
      continue;
    }
    closed_condition = false;
    if (c.js_paren_depth == 0) continue;  // opened outside what the escaper saw
    if (--c.js_paren_depth < kKept) {
      closed_condition = (c.js_paren_conditions & 1) != 0;
      c.js_paren_conditions >>= 1;
    }
  }
  return closed_condition;
}

}  // namespace

JsCtx JSCtxAfterRun(Context& c, std::string_view run) {
  const bool closed_condition = TrackParens(c, run);
  const JsCtx next = NextJSCtx(run, c.js_ctx);
  size_t end = run.size();
  while (end > 0 && IsJSSpace(run[end - 1]))
    --end;
  if (closed_condition && end > 0 && run[end - 1] == ')') return JsCtx::kRegexp;
  return next;
}

JsCtx NextJSCtx(std::string_view s, JsCtx preceding) {
  // Trim JS white space, U+2028 and U+2029 included.
  while (!s.empty()) {
    char b = s.back();
    if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ') {
      s.remove_suffix(1);
    } else if (s.size() >= 3 && s.ends_with("\xE2\x80\xA8")) {
      s.remove_suffix(3);
    } else if (s.size() >= 3 && s.ends_with("\xE2\x80\xA9")) {
      s.remove_suffix(3);
    } else {
      break;
    }
  }
  if (s.empty()) return preceding;
  size_t n = s.size();
  char c = s[n - 1];
  switch (c) {
    case '+':
    case '-': {
      // ++ and -- precede a division; + and - (as infix or prefix) a regexp.
      size_t start = n - 1;
      while (start > 0 && s[start - 1] == c)
        --start;
      return ((n - start) & 1) == 1 ? JsCtx::kRegexp : JsCtx::kDivOp;
    }
    case '.':
      // "42." is a number.
      if (n != 1 && s[n - 2] >= '0' && s[n - 2] <= '9') return JsCtx::kDivOp;
      return JsCtx::kRegexp;
    // Punctuators that end binary or prefix operators, open brackets, and expression starts.
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{':
    // A `}` could end an object literal that is divided, but in practice it ends a block,
    // after which a regexp such as /foo/.test(x) is far more likely.
    case '}':
      return JsCtx::kRegexp;
    default: {
      // A keyword that may precede an expression, unless it is a property or a private
      // name (`x.return`, `this.#yield`).
      static constexpr std::array<std::string_view, 16> kKeywords{
          "await", "break",      "case",   "continue", "delete", "do",     "else", "finally",
          "in",    "instanceof", "return", "throw",    "try",    "typeof", "void", "yield"};
      size_t start;
      std::string_view word = KeywordBefore(s, n, start);
      if (std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end()) {
        return JsCtx::kRegexp;
      }
      return JsCtx::kDivOp;
    }
  }
}

bool IsJSType(std::string_view mime_type) {
  if (size_t semi = mime_type.find(';'); semi != npos) mime_type = mime_type.substr(0, semi);
  std::string t = ascii::Lower(mime_type);
  std::string_view v = t;
  while (!v.empty() && std::string_view(" \t\n\f\r\v").find(v.front()) != npos)
    v.remove_prefix(1);
  while (!v.empty() && std::string_view(" \t\n\f\r\v").find(v.back()) != npos)
    v.remove_suffix(1);
  static constexpr std::array<std::string_view, 20> kTypes{
      "",  // a blank type is JavaScript
      "application/ecmascript",
      "application/javascript",
      "application/json",
      "application/ld+json",
      "application/x-ecmascript",
      "application/x-javascript",
      "module",
      "text/ecmascript",
      "text/javascript",
      "text/javascript1.0",
      "text/javascript1.1",
      "text/javascript1.2",
      "text/javascript1.3",
      "text/javascript1.4",
      "text/javascript1.5",
      "text/jscript",
      "text/livescript",
      "text/x-ecmascript",
      "text/x-javascript",
  };
  return std::find(kTypes.begin(), kTypes.end(), v) != kTypes.end();
}

namespace {

// Whether the text after a `<` starts `script`, `/script` (any letter case) or `!--`.
bool IsSpecialScriptTag(std::string_view rest) {
  return ascii::HasPrefixFold(rest, "script") || ascii::HasPrefixFold(rest, "/script") ||
         rest.starts_with("!--");
}

}  // namespace

bool ContainsSpecialScriptTag(std::string_view s) {
  for (size_t i = s.find('<'); i != npos; i = s.find('<', i + 1)) {
    std::string_view rest = s.substr(i + 1);
    if (IsSpecialScriptTag(rest)) return true;
  }
  return false;
}

std::string EscapeSpecialScriptTags(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      std::string_view rest = s.substr(i + 1);
      if (IsSpecialScriptTag(rest)) {
        out += "\\x3C";
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace tmpl::escape
