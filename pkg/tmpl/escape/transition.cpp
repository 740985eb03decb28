#include "pkg/tmpl/escape/transition.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "pkg/ascii/ascii.hpp"
#include "pkg/tmpl/escape/attr.hpp"
#include "pkg/tmpl/escape/css.hpp"
#include "pkg/tmpl/escape/entity.hpp"
#include "pkg/tmpl/escape/js_context.hpp"
#include "pkg/tmpl/escape/refresh.hpp"
#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl::escape {

namespace {

using Step = std::pair<Context, size_t>;

constexpr size_t npos = std::string_view::npos;
constexpr size_t kMaxTemplateLiteralNesting = 32;

// Go's %.32q: at most 32 characters of `s`, quoted.
std::string Quote32(std::string_view s) {
  size_t n = 0, runes = 0;
  while (n < s.size() && runes < 32) {
    unsigned char c = static_cast<unsigned char>(s[n]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n = std::min(s.size(), n + len);
    ++runes;
  }
  return QuoteString(s.substr(0, n));
}

size_t EatWhiteSpace(std::string_view s, size_t i) {
  for (size_t j = i; j < s.size(); ++j) {
    switch (s[j]) {
      case ' ':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
        break;
      default:
        return j;
    }
  }
  return s.size();
}

// Like EatWhiteSpace, but also over `/`, which separates attributes as white space does
// (`<svg/onload=...>`, `<a/href=...>`) where an attribute name may start.
size_t EatAttrSeparators(std::string_view s, size_t i) {
  for (size_t j = i; j < s.size(); ++j) {
    switch (s[j]) {
      case ' ':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case '/':
        break;
      default:
        return j;
    }
  }
  return s.size();
}

Element ElementNamed(std::string_view lower) {
  if (lower == "script") return Element::kScript;
  if (lower == "style") return Element::kStyle;
  if (lower == "textarea") return Element::kTextarea;
  if (lower == "title") return Element::kTitle;
  if (lower == "meta") return Element::kMeta;
  return Element::kNone;
}

// The end of a tag name starting at i, and the element it names.
std::pair<size_t, Element> EatTagName(std::string_view s, size_t i) {
  if (i == s.size() || !ascii::IsLetter(s[i])) return {i, Element::kNone};
  size_t j = i + 1;
  while (j < s.size()) {
    char x = s[j];
    if (ascii::IsAlnum(x)) {
      ++j;
      continue;
    }
    // "x-y" and "x:y", but not "x-", "-y" or "x--y".
    if ((x == ':' || x == '-') && j + 1 < s.size() && ascii::IsAlnum(s[j + 1])) {
      j += 2;
      continue;
    }
    break;
  }
  return {j, ElementNamed(ascii::Lower(s.substr(i, j - i)))};
}

// The end of an attribute name starting at i, or a failure for a quote or `<` in it.
std::pair<size_t, std::string> EatAttrName(std::string_view s, size_t i) {
  for (size_t j = i; j < s.size(); ++j) {
    switch (s[j]) {
      case ' ':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case '=':
      case '>':
      case '/':
        return {j, {}};
      case '\'':
      case '"':
      case '<':
        // A parse warning in HTML5 and a sign of serious trouble in a template.
        return {j, QuoteString(s.substr(j, 1)) + " in attribute name: " + Quote32(s)};
      default:
        break;
    }
  }
  return {s.size(), {}};
}

State ElementContentState(Element e) {
  switch (e) {
    case Element::kScript:
      return State::kJS;
    case Element::kStyle:
      return State::kCSS;
    case Element::kTextarea:
    case Element::kTitle:
      return State::kRCDATA;
    default:
      return State::kText;
  }
}

State AttrStartState(Attr a) {
  switch (a) {
    case Attr::kScript:
      return State::kJS;
    case Attr::kStyle:
      return State::kCSS;
    case Attr::kURL:
      return State::kURL;
    case Attr::kSrcset:
      return State::kSrcset;
    case Attr::kMetaContent:
      return State::kMetaContent;
    case Attr::kSrcdoc:
      return State::kSrcdoc;
    default:
      return State::kAttr;
  }
}

Context Only(State state, Element element = Element::kNone) {
  Context c;
  c.state = state;
  c.element = element;
  return c;
}

Step TText(Context c, std::string_view s) {
  size_t k = 0;
  while (true) {
    size_t i = s.find('<', k);
    if (i == npos || i + 1 == s.size()) return {c, s.size()};
    if (s.substr(i).starts_with("<!--")) return {Only(State::kHTMLCmt), i + 4};
    ++i;
    bool end = false;
    if (s[i] == '/') {
      if (i + 1 == s.size()) return {c, s.size()};
      end = true;
      ++i;
    }
    auto [j, element] = EatTagName(s, i);
    if (j != i) {
      // An end tag has no content of its own.
      return {Only(State::kTag, end ? Element::kNone : element), j};
    }
    k = j;
  }
}

Step TTag(Context c, std::string_view s) {
  size_t i = EatAttrSeparators(s, 0);
  if (i == s.size()) return {c, s.size()};
  if (s[i] == '>') {
    // A meta element has no content.
    Element e = c.element == Element::kMeta ? Element::kNone : c.element;
    return {Only(ElementContentState(e), e), i + 1};
  }
  auto [j, err] = EatAttrName(s, i);
  if (!err.empty()) return {Context::Error(std::move(err)), s.size()};
  if (i == j) {
    return {Context::Error("expected space, attr name, or end of tag, but got " +
                           QuoteString(s.substr(i))),
            s.size()};
  }
  std::string name = ascii::Lower(s.substr(i, j - i));
  Attr attr = Attr::kNone;
  if (c.element == Element::kScript && name == "type" && !c.script_typed) {
    attr = Attr::kScriptType;
  } else if (c.element == Element::kMeta && name == "content") {
    attr = Attr::kMetaContent;
  } else {
    switch (AttrType(name)) {
      case ContentType::kURL:
        attr = Attr::kURL;
        break;
      case ContentType::kCSS:
        attr = Attr::kStyle;
        break;
      case ContentType::kJS:
        attr = Attr::kScript;
        break;
      case ContentType::kSrcset:
        attr = Attr::kSrcset;
        break;
      case ContentType::kHTML:
        attr = Attr::kSrcdoc;
        break;
      default:
        break;
    }
  }
  Context out = Only(j == s.size() ? State::kAttrName : State::kAfterName, c.element);
  out.attr = attr;
  out.script_typed = c.script_typed;
  return {out, j};
}

Step TAttrName(Context c, std::string_view s) {
  auto [i, err] = EatAttrName(s, 0);
  if (!err.empty()) return {Context::Error(std::move(err)), s.size()};
  if (i != s.size()) c.state = State::kAfterName;
  return {c, i};
}

Step TAfterName(Context c, std::string_view s) {
  size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  if (s[i] != '=') {
    // The tag ends, or the attribute had no value: a script's blank type is JavaScript.
    c.state = State::kTag;
    if (c.attr == Attr::kScriptType) c.script_typed = true;
    return {c, i};
  }
  c.state = State::kBeforeValue;
  return {c, i + 1};
}

Step TBeforeValue(Context c, std::string_view s) {
  size_t i = EatWhiteSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  Delim delim = Delim::kSpaceOrTagEnd;
  if (s[i] == '\'') {
    delim = Delim::kSingleQuote;
    ++i;
  } else if (s[i] == '"') {
    delim = Delim::kDoubleQuote;
    ++i;
  }
  c.state = AttrStartState(c.attr);
  c.delim = delim;
  return {c, i};
}

Step THTMLCmt(Context c, std::string_view s) {
  if (size_t i = s.find("-->"); i != npos) return {Context{}, i + 3};
  return {c, s.size()};
}

std::string_view EndTagName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    default:
      return {};
  }
}

// The position of `</tag` followed by a tag-end separator, in any letter case, or npos.
size_t IndexTagEnd(std::string_view s, std::string_view tag) {
  size_t from = 0;
  while (from < s.size()) {
    size_t i = s.find("</", from);
    if (i == npos) return npos;
    size_t after = i + 2;
    if (after + tag.size() <= s.size() && ascii::EqualFold(tag, s.substr(after, tag.size()))) {
      size_t sep = after + tag.size();
      if (sep < s.size() && std::string_view("> \t\n\f/").find(s[sep]) != npos) return i;
    }
    from = after;
  }
  return npos;
}

Step TSpecialTagEnd(Context c, std::string_view s) {
  if (c.element != Element::kNone && c.element != Element::kMeta) {
    // A `</script` inside a JS string, template or regexp literal is left for the escaper to
    // defuse. Inside a JS comment it ends the script, as it does in browsers: the comment is
    // removed from the output, so nothing puts the browser's parser in another state there.
    if (c.element == Element::kScript && IsInScriptLiteral(c.state)) {
      return {c, s.size()};
    }
    if (size_t i = IndexTagEnd(s, EndTagName(c.element)); i != npos) return {Context{}, i};
  }
  return {c, s.size()};
}

Step TAttr(Context c, std::string_view s) {
  return {c, s.size()};
}

// The document of an iframe srcdoc (read decoded): text until its first `<`.
Step TSrcdoc(Context c, std::string_view s) {
  if (s.find('<') != npos) c.state = State::kSrcdocMarkup;
  return {c, s.size()};
}

Step TURL(Context c, std::string_view s) {
  if (s.find_first_of("#?") != npos) {
    c.url_part = UrlPart::kQueryOrFrag;
  } else if (s.size() != EatWhiteSpace(s, 0) && c.url_part == UrlPart::kNone) {
    // Attribute URLs may be surrounded by spaces; only other text starts the URL.
    c.url_part = UrlPart::kPreQuery;
  }
  return {c, s.size()};
}

// The URL of a meta refresh begins after the delay and its separator (`content="0; {{.}}"`)
// or after `url=`, white space around `=` (`content="5; url = {{.}}"`).
Step TMetaContent(Context c, std::string_view s) {
  size_t i = RefreshURLStart(s);
  if (i == npos) return {c, s.size()};
  c.state = State::kMetaContentURL;
  return {c, i};
}

Step TMetaContentURL(Context c, std::string_view s) {
  if (size_t i = s.find(';'); i != npos) {
    c.state = State::kMetaContent;
    return {c, i + 1};
  }
  return {c, s.size()};
}

// Whether the `<`, `-` or `#` at s[i] starts a comment (`<!--`, `-->`, `#!`).
bool StartsJSComment(std::string_view s, size_t i) {
  std::string_view rest = s.substr(i);
  return rest.starts_with("<!--") || rest.starts_with("-->") || rest.starts_with("#!");
}

Step TJS(Context c, std::string_view s) {
  size_t i = s.find_first_of("\"`'/{}<-#");
  // `<`, `-` and `#` that start no comment are operators like any other, and belong to the
  // run of tokens that decides what a following `/` means (`a - /re/`, `x--/y`).
  while (i != npos && (s[i] == '<' || s[i] == '-' || s[i] == '#') && !StartsJSComment(s, i)) {
    i = s.find_first_of("\"`'/{}<-#", i + 1);
  }
  if (i == npos) {
    c.js_ctx = JSCtxAfterRun(c, s);
    return {c, s.size()};
  }
  c.js_ctx = JSCtxAfterRun(c, s.substr(0, i));
  switch (s[i]) {
    case '"':
      c.state = State::kJSDqStr;
      c.js_ctx = JsCtx::kRegexp;
      break;
    case '\'':
      c.state = State::kJSSqStr;
      c.js_ctx = JsCtx::kRegexp;
      break;
    case '`':
      c.state = State::kJSTmplLit;
      c.js_ctx = JsCtx::kRegexp;
      break;
    case '/':
      if (i + 1 < s.size() && s[i + 1] == '/') {
        c.state = State::kJSLineCmt;
        ++i;
      } else if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::kJSBlockCmt;
        ++i;
      } else if (c.js_ctx == JsCtx::kRegexp) {
        c.state = State::kJSRegexp;
      } else if (c.js_ctx == JsCtx::kDivOp) {
        c.js_ctx = JsCtx::kRegexp;
      } else {
        return {Context::Error("'/' could start a division or regexp: " + Quote32(s.substr(i))),
                s.size()};
      }
      break;
    // HTML-like comments: a line that starts a "<!--" or "-->" is a line comment in JS.
    case '<':
      if (s.substr(i).starts_with("<!--")) {
        c.state = State::kJSHTMLOpenCmt;
        i += 3;
      }
      break;
    case '-':
      if (s.substr(i).starts_with("-->")) {
        c.state = State::kJSHTMLCloseCmt;
        i += 2;
      }
      break;
    // A hashbang line is a comment too.
    case '#':
      if (i + 1 < s.size() && s[i + 1] == '!') {
        c.state = State::kJSLineCmt;
        ++i;
      }
      break;
    case '{':
      // An expression or statement starts after a brace.
      c.js_ctx = JsCtx::kRegexp;
      if (!c.js_brace_depth.empty()) ++c.js_brace_depth.back();
      break;
    case '}':
      c.js_ctx = JsCtx::kRegexp;
      if (c.js_brace_depth.empty()) break;
      // An escaped brace outside a string is a syntax error anyway, so `\}` counts as `}`.
      if (--c.js_brace_depth.back() >= 0) break;
      c.js_brace_depth.pop_back();
      c.state = State::kJSTmplLit;
      break;
  }
  return {c, i + 1};
}

Step TJSTmpl(Context c, std::string_view s) {
  size_t k = 0;
  while (true) {
    size_t i = s.find_first_of("`\\$", k);
    if (i == npos) break;
    switch (s[i]) {
      case '\\':
        ++i;
        if (i == s.size()) {
          return {Context::Error("unfinished escape sequence in JS string: " + QuoteString(s)),
                  s.size()};
        }
        break;
      case '$':
        if (i + 1 < s.size() && s[i + 1] == '{') {
          // Real scripts nest a few levels; a template that recurs inside a substitution
          // would nest without end.
          if (c.js_brace_depth.size() >= kMaxTemplateLiteralNesting) {
            return {Context::Error("JS template literals nested too deeply: " + QuoteString(s)),
                    s.size()};
          }
          c.js_brace_depth.push_back(0);
          c.state = State::kJS;
          return {c, i + 2};
        }
        break;
      case '`':
        c.state = State::kJS;
        c.js_ctx = JsCtx::kDivOp;
        return {c, i + 1};
    }
    k = i + 1;
  }
  return {c, s.size()};
}

Step TJSDelimited(Context c, std::string_view s) {
  std::string_view specials = "\\\"";
  if (c.state == State::kJSSqStr) specials = "\\'";
  if (c.state == State::kJSRegexp) specials = "\\/[]";
  size_t k = 0;
  bool in_charset = false;
  while (true) {
    size_t i = s.find_first_of(specials, k);
    if (i == npos) break;
    switch (s[i]) {
      case '\\':
        ++i;
        if (i == s.size()) {
          return {Context::Error("unfinished escape sequence in JS string: " + QuoteString(s)),
                  s.size()};
        }
        break;
      case '[':
        in_charset = true;
        break;
      case ']':
        in_charset = false;
        break;
      case '/':
        // The `/` of a "</script" inside a regexp does not end it; the escaper writes the
        // `<` as \x3C.
        if (i > 0 && i + 7 <= s.size() && ascii::EqualFold(s.substr(i - 1, 8), "</script")) {
          ++i;
        } else if (!in_charset) {
          c.state = State::kJS;
          c.js_ctx = JsCtx::kDivOp;
          return {c, i + 1};
        }
        break;
      default:
        if (!in_charset) {
          c.state = State::kJS;
          c.js_ctx = JsCtx::kDivOp;
          return {c, i + 1};
        }
    }
    k = i + 1;
  }
  if (in_charset) {
    // Interpolation into a charset would need a richer context.
    return {Context::Error("unfinished JS regexp charset: " + QuoteString(s)), s.size()};
  }
  return {c, s.size()};
}

Step TBlockCmt(Context c, std::string_view s) {
  size_t i = s.find("*/");
  if (i == npos) return {c, s.size()};
  c.state = c.state == State::kJSBlockCmt ? State::kJS : State::kCSS;
  return {c, i + 2};
}

// The first JS line terminator: \n, \r, U+2028 or U+2029.
size_t FindJSLineEnd(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') return i;
    if (s[i] == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
        (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      return i;
    }
  }
  return npos;
}

Step TLineCmt(Context c, std::string_view s) {
  size_t i;
  State end_state;
  if (c.state == State::kCSSLineCmt) {
    // Not in any CSS standard, but every major browser ends them at a CSS newline.
    i = s.find_first_of("\n\f\r");
    end_state = State::kCSS;
  } else {
    i = FindJSLineEnd(s);
    end_state = State::kJS;
  }
  if (i == npos) return {c, s.size()};
  c.state = end_state;
  // The line terminator is not part of the comment.
  return {c, i};
}

std::string_view TrimCSSSpaceRight(std::string_view s) {
  while (!s.empty() && std::string_view("\t\n\f\r ").find(s.back()) != npos)
    s.remove_suffix(1);
  return s;
}

Step TCSS(Context c, std::string_view s) {
  size_t k = 0;
  while (true) {
    size_t i = s.find_first_of("(\"'/", k);
    if (i == npos) return {c, s.size()};
    switch (s[i]) {
      case '(': {
        if (EndsWithCSSKeyword(TrimCSSSpaceRight(s.substr(0, i)), "url")) {
          size_t j = i + 1;
          while (j < s.size() && std::string_view("\t\n\f\r ").find(s[j]) != npos)
            ++j;
          if (j != s.size() && s[j] == '"') {
            c.state = State::kCSSDqURL;
            ++j;
          } else if (j != s.size() && s[j] == '\'') {
            c.state = State::kCSSSqURL;
            ++j;
          } else {
            c.state = State::kCSSURL;
          }
          return {c, j};
        }
        break;
      }
      case '/':
        if (i + 1 < s.size()) {
          if (s[i + 1] == '/') {
            c.state = State::kCSSLineCmt;
            return {c, i + 2};
          }
          if (s[i + 1] == '*') {
            c.state = State::kCSSBlockCmt;
            return {c, i + 2};
          }
        }
        break;
      case '"':
        c.state = State::kCSSDqStr;
        return {c, i + 1};
      case '\'':
        c.state = State::kCSSSqStr;
        return {c, i + 1};
    }
    k = i + 1;
  }
}

Step TCSSStr(Context c, std::string_view s) {
  std::string_view end_and_esc;
  switch (c.state) {
    case State::kCSSDqStr:
    case State::kCSSDqURL:
      end_and_esc = "\\\"";
      break;
    case State::kCSSSqStr:
    case State::kCSSSqURL:
      end_and_esc = "\\'";
      break;
    default:
      // Unquoted URLs end at white space or a close parenthesis.
      end_and_esc = "\\\t\n\f\r )";
  }
  size_t k = 0;
  while (true) {
    size_t i = s.find_first_of(end_and_esc, k);
    if (i == npos) {
      auto [c1, n] = TURL(c, DecodeCSS(s.substr(k)));
      (void)n;
      return {c1, s.size()};
    }
    if (s[i] == '\\') {
      ++i;
      if (i == s.size()) {
        return {Context::Error("unfinished escape sequence in CSS string: " + QuoteString(s)),
                s.size()};
      }
    } else {
      c.state = State::kCSS;
      return {c, i + 1};
    }
    c = TURL(c, DecodeCSS(s.substr(0, i + 1))).first;
    k = i + 1;
  }
}

Step TError(Context c, std::string_view s) {
  return {c, s.size()};
}

}  // namespace

std::pair<Context, size_t> TransitionState(State state, Context c, std::string_view s) {
  switch (state) {
    case State::kText:
      return TText(std::move(c), s);
    case State::kTag:
      return TTag(std::move(c), s);
    case State::kAttrName:
      return TAttrName(std::move(c), s);
    case State::kAfterName:
      return TAfterName(std::move(c), s);
    case State::kBeforeValue:
      return TBeforeValue(std::move(c), s);
    case State::kHTMLCmt:
      return THTMLCmt(std::move(c), s);
    case State::kRCDATA:
      return TSpecialTagEnd(std::move(c), s);
    case State::kAttr:
    case State::kSrcdocMarkup:
      return TAttr(std::move(c), s);
    case State::kSrcdoc:
      return TSrcdoc(std::move(c), s);
    case State::kURL:
    case State::kSrcset:
      return TURL(std::move(c), s);
    case State::kMetaContent:
      return TMetaContent(std::move(c), s);
    case State::kMetaContentURL:
      return TMetaContentURL(std::move(c), s);
    case State::kJS:
      return TJS(std::move(c), s);
    case State::kJSDqStr:
    case State::kJSSqStr:
    case State::kJSRegexp:
      return TJSDelimited(std::move(c), s);
    case State::kJSTmplLit:
      return TJSTmpl(std::move(c), s);
    case State::kJSBlockCmt:
    case State::kCSSBlockCmt:
      return TBlockCmt(std::move(c), s);
    case State::kJSLineCmt:
    case State::kJSHTMLOpenCmt:
    case State::kJSHTMLCloseCmt:
    case State::kCSSLineCmt:
      return TLineCmt(std::move(c), s);
    case State::kCSS:
      return TCSS(std::move(c), s);
    case State::kCSSDqStr:
    case State::kCSSSqStr:
    case State::kCSSDqURL:
    case State::kCSSSqURL:
    case State::kCSSURL:
      return TCSSStr(std::move(c), s);
    case State::kError:
    case State::kDead:
      return TError(std::move(c), s);
  }
  return TError(std::move(c), s);
}

void MarkScriptTypeUnknown(Context& c) {
  c.attr = Attr::kNone;
  c.script_typed = true;
}

std::pair<Context, size_t> ContextAfterText(Context c, std::string_view s) {
  if (c.delim == Delim::kNone) {
    auto [c1, i] = TSpecialTagEnd(c, s);
    // At a special end tag with everything before it consumed.
    if (i == 0) return {std::move(c1), 0};
    // Everything up to the end tag.
    State state = c.state;
    return TransitionState(state, std::move(c), s.substr(0, i));
  }

  // Inside an attribute value.
  std::string_view ends = c.delim == Delim::kDoubleQuote   ? "\""
                          : c.delim == Delim::kSingleQuote ? "'"
                                                           : " \t\n\f\r>";
  size_t i = s.find_first_of(ends);
  if (i == npos) i = s.size();
  if (c.delim == Delim::kSpaceOrTagEnd) {
    // HTML parsers disagree on where values with these characters end:
    // "<a id= onclick=f(" may end in id's or onclick's value, IE treats '`' as a quote.
    if (size_t j = s.substr(0, i).find_first_of("\"'<=`"); j != npos) {
      return {Context::Error(QuoteString(s.substr(j, 1)) +
                             " in unquoted attr: " + QuoteString(s.substr(0, i))),
              s.size()};
    }
  }
  if (i == s.size()) {
    // A script type that does not end in this text is not known from it: JavaScript.
    if (c.attr == Attr::kScriptType) MarkScriptTypeUnknown(c);
    // The value goes on: follow it decoded, so that `onclick="alert(&quot;Hi!&quot;)"`
    // is read as the script it is.
    std::string u = UnescapeHTML(s);
    std::string_view rest = u;
    while (!rest.empty()) {
      State state = c.state;
      auto [c1, n] = TransitionState(state, std::move(c), rest);
      c = std::move(c1);
      rest.remove_prefix(n);
    }
    return {std::move(c), s.size()};
  }
  Element element = c.element;
  // A script whose type is not JavaScript holds no script. The value is read as browsers
  // read it, with its character references decoded.
  if (c.state == State::kAttr && c.element == Element::kScript && c.attr == Attr::kScriptType &&
      !IsJSType(UnescapeHTML(s.substr(0, i)))) {
    element = Element::kNone;
  }
  if (c.delim != Delim::kSpaceOrTagEnd) ++i;  // the closing quote
  // Leaving the attribute keeps only the state, the element and whether it has a type.
  Context out = Only(State::kTag, element);
  out.script_typed = c.script_typed || c.attr == Attr::kScriptType;
  return {std::move(out), i};
}

Context ContextAfterAll(Context c, std::string_view s) {
  while (!s.empty()) {
    auto [c1, n] = ContextAfterText(std::move(c), s);
    c = std::move(c1);
    s.remove_prefix(n);
  }
  return c;
}

}  // namespace tmpl::escape
