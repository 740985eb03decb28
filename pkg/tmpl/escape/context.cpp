/*
 * Builds, compares and names the contexts that the escaper tracks through a template. The
 * enum-to-name functions feed two outputs: String, a readable dump for messages, and Mangle, which
 * derives the name of a template copy from the context it starts in. A failure travels as a
 * Context in kError with a shared ContextError attached, whose text is put together when Message
 * is called. The predicates at the end sort states into groups.
 */
#include "pkg/tmpl/escape/context.hpp"

namespace tmpl::escape {

namespace {

const char* DelimName(Delim d) {
  switch (d) {
    case Delim::kNone:
      return "delimNone";
    case Delim::kDoubleQuote:
      return "delimDoubleQuote";
    case Delim::kSingleQuote:
      return "delimSingleQuote";
    case Delim::kSpaceOrTagEnd:
      return "delimSpaceOrTagEnd";
  }
  // Reached just for a value that is no enumerator. The switch has no default, so compilers that
  // warn about unhandled enumerators can point out a newly added one.
  return "delim?";
}

const char* UrlPartName(UrlPart u) {
  switch (u) {
    case UrlPart::kNone:
      return "urlPartNone";
    case UrlPart::kPreQuery:
      return "urlPartPreQuery";
    case UrlPart::kQueryOrFrag:
      return "urlPartQueryOrFrag";
    case UrlPart::kUnknown:
      return "urlPartUnknown";
  }
  return "urlPart?";
}

const char* JsCtxName(JsCtx j) {
  switch (j) {
    case JsCtx::kRegexp:
      return "jsCtxRegexp";
    case JsCtx::kDivOp:
      return "jsCtxDivOp";
    case JsCtx::kUnknown:
      return "jsCtxUnknown";
  }
  return "jsCtx?";
}

const char* AttrName(Attr a) {
  switch (a) {
    case Attr::kNone:
      return "attrNone";
    case Attr::kScript:
      return "attrScript";
    case Attr::kScriptType:
      return "attrScriptType";
    case Attr::kStyle:
      return "attrStyle";
    case Attr::kURL:
      return "attrURL";
    case Attr::kSrcset:
      return "attrSrcset";
    case Attr::kMetaContent:
      return "attrMetaContent";
    case Attr::kSrcdoc:
      return "attrSrcdoc";
  }
  return "attr?";
}

const char* ElementName(Element e) {
  switch (e) {
    case Element::kNone:
      return "elementNone";
    case Element::kScript:
      return "elementScript";
    case Element::kStyle:
      return "elementStyle";
    case Element::kTextarea:
      return "elementTextarea";
    case Element::kTitle:
      return "elementTitle";
    case Element::kMeta:
      return "elementMeta";
  }
  return "element?";
}

}  // namespace

// Mangle builds template names from these strings, so two states must not share a spelling, or
// copies for different contexts would get the same name.
const char* StateName(State s) {
  switch (s) {
    case State::kText:
      return "stateText";
    case State::kTag:
      return "stateTag";
    case State::kAttrName:
      return "stateAttrName";
    case State::kAfterName:
      return "stateAfterName";
    case State::kBeforeValue:
      return "stateBeforeValue";
    case State::kHTMLCmt:
      return "stateHTMLCmt";
    case State::kRCDATA:
      return "stateRCDATA";
    case State::kAttr:
      return "stateAttr";
    case State::kURL:
      return "stateURL";
    case State::kSrcset:
      return "stateSrcset";
    case State::kMetaContent:
      return "stateMetaContent";
    case State::kMetaContentURL:
      return "stateMetaContentURL";
    case State::kSrcdoc:
      return "stateSrcdoc";
    case State::kSrcdocMarkup:
      return "stateSrcdocMarkup";
    case State::kJS:
      return "stateJS";
    case State::kJSDqStr:
      return "stateJSDqStr";
    case State::kJSSqStr:
      return "stateJSSqStr";
    case State::kJSTmplLit:
      return "stateJSTmplLit";
    case State::kJSRegexp:
      return "stateJSRegexp";
    case State::kJSBlockCmt:
      return "stateJSBlockCmt";
    case State::kJSLineCmt:
      return "stateJSLineCmt";
    case State::kJSHTMLOpenCmt:
      return "stateJSHTMLOpenCmt";
    case State::kJSHTMLCloseCmt:
      return "stateJSHTMLCloseCmt";
    case State::kCSS:
      return "stateCSS";
    case State::kCSSDqStr:
      return "stateCSSDqStr";
    case State::kCSSSqStr:
      return "stateCSSSqStr";
    case State::kCSSDqURL:
      return "stateCSSDqURL";
    case State::kCSSSqURL:
      return "stateCSSSqURL";
    case State::kCSSURL:
      return "stateCSSURL";
    case State::kCSSBlockCmt:
      return "stateCSSBlockCmt";
    case State::kCSSLineCmt:
      return "stateCSSLineCmt";
    case State::kError:
      return "stateError";
    case State::kDead:
      return "stateDead";
  }
  return "state?";
}

// Uses the most precise position known: loc, which already includes the template name, then name
// with line, then name alone. With loc "page.tpl:3:12" the text starts
// "html/template:page.tpl:3:12: ", and name and line are ignored.
std::string ContextError::Message() const {
  if (!loc.empty()) return "html/template:" + loc + ": " + description;
  if (line != 0) return "html/template:" + name + ":" + std::to_string(line) + ": " + description;
  if (!name.empty()) return "html/template:" + name + ": " + description;
  return "html/template: " + description;
}

// The other fields keep their defaults, and loc and name stay empty until someone fills them in.
// Zero for line means unknown, as Message reads it.
Context Context::Error(std::string description, int line) {
  Context c;
  c.state = State::kError;
  auto err = std::make_shared<ContextError>();
  err->line = line;
  err->description = std::move(description);
  // From here on the error is const and shared: copies of this context point to the same object.
  c.err = std::move(err);
  return c;
}

// Because err is compared as a pointer, a copy of an error context equals its source, while two
// Error calls with the same text give unequal contexts.
bool Context::operator==(const Context& o) const {
  return state == o.state && delim == o.delim && url_part == o.url_part && js_ctx == o.js_ctx &&
         attr == o.attr && element == o.element && script_typed == o.script_typed && err == o.err &&
         js_brace_depth == o.js_brace_depth && js_paren_depth == o.js_paren_depth &&
         js_paren_conditions == o.js_paren_conditions;
}

// Leaves out script_typed and the brace and parenthesis fields, so two contexts that operator==
// tells apart can print the same text.
std::string Context::String() const {
  std::string out = "{";
  out += StateName(state);
  out += " ";
  out += DelimName(delim);
  out += " ";
  out += UrlPartName(url_part);
  out += " ";
  out += JsCtxName(js_ctx);
  out += " ";
  out += AttrName(attr);
  out += " ";
  out += ElementName(element);
  out += " ";
  out += err ? err->Message() : "<nil>";
  out += "}";
  return out;
}

// Appends the fields that differ from their defaults, in a fixed order, so equal contexts give
// equal names. Inside a double-quoted URL attribute, before the query, "t" becomes
// "t$htmltemplate_stateURL_delimDoubleQuote_urlPartPreQuery_attrURL". The error is not part of the
// name.
std::string Context::Mangle(const std::string& template_name) const {
  // Plain text keeps the template's own name. The brace and parenthesis checks matter because text
  // can also occur while JS nesting is still open, and that start needs its own copy.
  if (state == State::kText && js_brace_depth.empty() && js_paren_depth == 0) {
    return template_name;
  }
  std::string s = template_name + "$htmltemplate_" + StateName(state);
  if (delim != Delim::kNone) s += std::string("_") + DelimName(delim);
  if (url_part != UrlPart::kNone) s += std::string("_") + UrlPartName(url_part);
  // kRegexp is the default here, not a "none" value, so a name without a JS part means that a
  // slash would start a regexp.
  if (js_ctx != JsCtx::kRegexp) s += std::string("_") + JsCtxName(js_ctx);
  if (attr != Attr::kNone) s += std::string("_") + AttrName(attr);
  if (element != Element::kNone) s += std::string("_") + ElementName(element);
  if (script_typed) s += "_scriptTyped";
  // One part per open substitution, outermost first: depths 0 and 2 give
  // "_jsBraceDepth0_jsBraceDepth2".
  for (int depth : js_brace_depth)
    s += "_jsBraceDepth" + std::to_string(depth);
  // Both the depth and the bits are needed: "_jsParens2_1" means two open parentheses of which the
  // inner one holds a condition, while "_jsParens2_0" has none that does.
  if (js_paren_depth != 0) {
    s += "_jsParens" + std::to_string(js_paren_depth) + "_" + std::to_string(js_paren_conditions);
  }
  return s;
}

// Covers HTML, JS and CSS comments alike; a new comment state must be added here, since the
// default answers false.
bool IsComment(State s) {
  switch (s) {
    case State::kHTMLCmt:
    case State::kJSBlockCmt:
    case State::kJSLineCmt:
    case State::kJSHTMLOpenCmt:
    case State::kJSHTMLCloseCmt:
    case State::kCSSBlockCmt:
    case State::kCSSLineCmt:
      return true;
    default:
      return false;
  }
}

// JS strings, template literals and regexps count; CSS strings and JS comments do not.
bool IsInScriptLiteral(State s) {
  switch (s) {
    case State::kJSDqStr:
    case State::kJSSqStr:
    case State::kJSTmplLit:
    case State::kJSRegexp:
      return true;
    default:
      return false;
  }
}

// kAttr is included, but attribute values with a syntax of their own, such as kURL, kSrcset or
// kCSS, are not, although they too may lie within a tag.
bool IsInTag(State s) {
  switch (s) {
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
    case State::kBeforeValue:
    case State::kAttr:
      return true;
    default:
      return false;
  }
}

}  // namespace tmpl::escape
