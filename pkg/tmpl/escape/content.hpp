#pragma once

// Trusted content: what a value's kind vouches for, and the text an escaper starts from.

#include <string>
#include <string_view>

#include "pkg/tmpl/value.hpp"

namespace tmpl::escape {

enum class ContentType : uint8_t {
  kPlain,     // untrusted text
  kCSS,       // a CSS stylesheet, rule or value
  kHTML,      // an HTML fragment
  kHTMLAttr,  // one or more attributes: ` dir="ltr"`
  kJS,        // a JS expression
  kJSStr,     // the inside of a JS string literal, escapes included
  kURL,       // a URL
  kSrcset,    // a srcset attribute value
  kUnsafe,    // an attribute whose value must never come from data (attribute kinds only)
};

// The kind a value vouches for; kPlain for everything that is no trusted string.
inline ContentType ContentTypeOf(const Value& v) {
  switch (v.kind()) {
    case Kind::kHTML:
      return ContentType::kHTML;
    case Kind::kJS:
      return ContentType::kJS;
    case Kind::kJSStr:
      return ContentType::kJSStr;
    case Kind::kCSS:
      return ContentType::kCSS;
    case Kind::kURL:
      return ContentType::kURL;
    case Kind::kSrcset:
      return ContentType::kSrcset;
    case Kind::kHTMLAttr:
      return ContentType::kHTMLAttr;
    default:
      return ContentType::kPlain;
  }
}

// The text of a value as an escaper sees it: a string kind's own text, nothing for null (a
// missing map entry prints as empty text), and Go's %v for the rest. `scratch` holds the
// text when it has to be made; the view points into the value or into `scratch`.
std::string_view Stringify(const Value& v, std::string& scratch);

}  // namespace tmpl::escape
