#pragma once

// Escapers for JavaScript: values as JSON-like expressions, and the insides of string,
// template and regular-expression literals. The output never holds `<`, `>`, `&`, quotes
// or `+` raw, so it is safe in HTML attributes too.

#include <string>
#include <string_view>

#include "pkg/tmpl/escape/content.hpp"
#include "pkg/tmpl/value.hpp"

namespace tmpl::escape {

// A JS expression with no side effects or free variables: trusted JS as is, a trusted JS
// string quoted, everything else as JSON (with `<`, `>`, `&`, U+2028 and U+2029 escaped),
// padded with spaces where it could run into a keyword or number. A value JSON cannot hold
// becomes a comment and `null`.
std::string JSValEscape(const Value& v);
void AppendJSValEscape(const Value& v, std::string& out);
// The inside of a '...' or "..." literal; a trusted JS string keeps its escapes.
bool JSStrEscape(std::string_view s, ContentType t, std::string& out);
// The inside of a `...` literal: also `$`, `{` and `}`.
bool JSTmplLitEscape(std::string_view s, ContentType t, std::string& out);
// The inside of a /.../ literal; empty text becomes "(?:)" so `//` cannot start a comment.
bool JSRegexpEscape(std::string_view s, ContentType t, std::string& out);

// Go's encoding/json of a value, with HTML-safe string escapes; false for values JSON
// cannot express (functions, NaN, infinities), with `error` set to the reason.
bool AppendJSON(const Value& v, std::string& out, std::string& error);

}  // namespace tmpl::escape
