#pragma once

// What the JavaScript before a `/` says about it (a regexp or a division), which script types
// hold JavaScript, and the tags that must not appear raw inside a script's literals.

#include <string>
#include <string_view>

#include "pkg/tmpl/escape/context.hpp"

namespace tmpl::escape {

// The JS context after a run of tokens with no strings, comments or regexps: whether a `/`
// after `s` starts a regexp.
JsCtx NextJSCtx(std::string_view s, JsCtx preceding);

// The JS context after a run of tokens, following its parentheses in `c`: NextJSCtx, and
// a regexp after the `)` of an if, while, for or with condition (`if (x) /re/.test(y)`).
JsCtx JSCtxAfterRun(Context& c, std::string_view run);

// Whether the value of a script element's type attribute names JavaScript (or JSON).
bool IsJSType(std::string_view mime_type);

// Whether `s` holds `<script`, `</script` or `<!--` in any letter case, and `s` with each
// such `<` written as `\x3C`; inside a JS string or regexp they would end the script.
bool ContainsSpecialScriptTag(std::string_view s);
std::string EscapeSpecialScriptTags(std::string_view s);

}  // namespace tmpl::escape
