#pragma once

// Escapers for CSS: values filtered to innocuous forms, and the insides of strings and
// url(...) written with CSS hex escapes.

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

// The inside of a CSS string or url(): `\3c `-style escapes for HTML and CSS specials.
bool CSSEscape(std::string_view s, ContentType t, std::string& out);
// A CSS value: quantities, colours, keywords, ids and classes pass (decoded); anything that
// could change token boundaries or run script (quotes, brackets, `;`, `<`, `>`, `--`,
// "expression", "mozbinding") becomes "ZgotmplZ". Trusted CSS passes.
bool CSSValueFilter(std::string_view s, ContentType t, std::string& out);

// CSS escapes decoded: `\41 b` is "Ab", `\"` is `"`.
std::string DecodeCSS(std::string_view s);
// Whether `b` ends with the keyword `kw` (any letter case) not as part of a longer name.
bool EndsWithCSSKeyword(std::string_view b, std::string_view kw);
bool IsCSSNmchar(uint32_t r);

}  // namespace tmpl::escape
