#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

ContentType ContentTypeOf(const Value& v) {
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

std::string_view Stringify(const Value& v, std::string& scratch) {
  if (v.IsStringKind()) return v.AsString();
  if (v.IsNull()) return {};
  scratch.clear();
  v.AppendTo(scratch);
  return scratch;
}

}  // namespace tmpl::escape
