#pragma once

// The state of the contextual escaper: where in the HTML, CSS or JavaScript around it the
// output of an action lands. Every template text moves the state (transition.hpp); every
// action gets the escapers that its state calls for (escape.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tmpl::escape {

enum class State : uint8_t {
  kText,            // parsed character data
  kTag,             // before an attribute or the end of a tag
  kAttrName,        // inside an attribute name
  kAfterName,       // after an attribute name, before any `=`
  kBeforeValue,     // after `=`, before the value
  kHTMLCmt,         // inside <!-- an HTML comment -->
  kRCDATA,          // inside <textarea> or <title>
  kAttr,            // inside an attribute whose content is text
  kURL,             // inside an attribute whose content is a URL
  kSrcset,          // inside a srcset attribute
  kMetaContent,     // inside the content attribute of a meta element
  kMetaContentURL,  // inside the url= part of a meta element's content attribute
  kSrcdoc,          // inside an iframe srcdoc, whose document is text so far
  kSrcdocMarkup,    // inside an iframe srcdoc, after markup of its document
  kJS,              // inside an event handler or a script element
  kJSDqStr,         // inside a JS "string"
  kJSSqStr,         // inside a JS 'string'
  kJSTmplLit,       // inside a JS `template literal`
  kJSRegexp,        // inside a JS /regexp/
  kJSBlockCmt,      // inside a JS /* block comment */
  kJSLineCmt,       // inside a JS // line comment (also #! comments)
  kJSHTMLOpenCmt,   // inside a JS <!-- line comment
  kJSHTMLCloseCmt,  // inside a JS --> line comment
  kCSS,             // inside a style element or attribute
  kCSSDqStr,        // inside a CSS "string"
  kCSSSqStr,        // inside a CSS 'string'
  kCSSDqURL,        // inside a CSS url("...")
  kCSSSqURL,        // inside a CSS url('...')
  kCSSURL,          // inside a CSS url(...)
  kCSSBlockCmt,     // inside a CSS /* block comment */
  kCSSLineCmt,      // inside a CSS // line comment
  kError,           // infectious: outside any valid construct
  kDead,            // unreachable, after {{break}} or {{continue}}
};

// How the current attribute value ends.
enum class Delim : uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };

// Which part of a URL the position is in.
enum class UrlPart : uint8_t {
  kNone,         // at the start, where a scheme may still come
  kPreQuery,     // in the scheme, authority or path
  kQueryOrFrag,  // in the query or fragment
  kUnknown,      // branches that joined in different parts
};

// Whether a `/` in JS starts a regular expression or is a division.
enum class JsCtx : uint8_t { kRegexp, kDivOp, kUnknown };

// The kind of attribute value being read.
enum class Attr : uint8_t {
  kNone,
  kScript,
  kScriptType,
  kStyle,
  kURL,
  kSrcset,
  kMetaContent,
  kSrcdoc,
};

// The elements whose content is not plain HTML text.
enum class Element : uint8_t { kNone, kScript, kStyle, kTextarea, kTitle, kMeta };

// A failure found while following the context; the pass adds the template name and line.
struct ContextError {
  std::string loc;   // "page.tpl:3:12" of the node at fault, when there is one
  std::string name;  // template, filled in when the failure reaches the top
  int line = 0;
  std::string description;

  // "html/template:page.tpl:3: {{if}} branches end in different contexts: ..."
  std::string Message() const;
};

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  UrlPart url_part = UrlPart::kNone;
  JsCtx js_ctx = JsCtx::kRegexp;
  // For each open `${` of a JS template literal, the depth of `{` seen inside it, so that
  // the `}` that closes the substitution is told from one that closes a block.
  std::vector<int> js_brace_depth;
  // The open parentheses of JS code, innermost in the lowest bit: a set bit for one that
  // holds the condition of if, while, for or with, after whose `)` a statement (which may
  // start with a regexp) follows. Deeper than 64 levels only the count is kept.
  uint64_t js_paren_conditions = 0;
  uint16_t js_paren_depth = 0;
  Attr attr = Attr::kNone;
  Element element = Element::kNone;
  // Inside a script start tag: a type attribute was given, and browsers ignore the ones
  // after it.
  bool script_typed = false;
  std::shared_ptr<const ContextError> err;

  static Context Error(std::string description, int line = 0);

  // Equal in every field, the error compared by identity.
  bool operator==(const Context& other) const;
  // "{stateText delimNone urlPartNone jsCtxRegexp attrNone elementNone <nil>}"
  std::string String() const;
  // The name of the copy of a template that starts in this context ("t$htmltemplate_...").
  std::string Mangle(const std::string& template_name) const;
};

const char* StateName(State s);

bool IsComment(State s);
bool IsInScriptLiteral(State s);
// Inside a tag, where the tag's own syntax decides the next state.
bool IsInTag(State s);

}  // namespace tmpl::escape
