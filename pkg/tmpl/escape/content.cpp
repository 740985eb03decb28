/*
 * Turns a template value into text, using the caller's buffer only when text must be made.
 */
#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

std::string_view Stringify(const Value& v, std::string& scratch) {
  if (v.IsStringKind()) return v.AsString();
  if (v.IsNull()) return {};
  // A reused buffer may still hold an earlier value's text.
  scratch.clear();
  v.AppendTo(scratch);
  return scratch;
}

}  // namespace tmpl::escape
