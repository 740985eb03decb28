#pragma once

// Escapers for HTML text, RCDATA, attribute values and attribute names.
//
// Each escaper appends its result to `out` and returns true, or returns false when `s` is
// its own result (nothing to escape): the caller then keeps the value it already has.

#include <string>
#include <string_view>

#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

// Text between tags; trusted HTML passes unchanged.
bool HTMLEscape(std::string_view s, ContentType t, std::string& out);
// The body of textarea and title; trusted HTML keeps its entities but not its tags' `<`.
bool RCDATAEscape(std::string_view s, ContentType t, std::string& out);
// A quoted attribute value; trusted HTML loses its tags.
bool AttrEscape(std::string_view s, ContentType t, std::string& out);
// An unquoted attribute value: also white space, `=` and `` ` ``; empty text becomes
// "ZgotmplZ" so that the value cannot vanish and let the next attribute take its place.
bool NospaceEscape(std::string_view s, ContentType t, std::string& out);
// An attribute name from data: lower-case letters and digits of a plain attribute only,
// else "ZgotmplZ"; trusted attributes pass.
bool HTMLNameFilter(std::string_view s, ContentType t, std::string& out);
// The text content of an HTML fragment: its tags and comments removed.
std::string StripTags(std::string_view html);

// The stand-in for values refused in a context.
inline constexpr std::string_view kFilterFailsafe = "ZgotmplZ";

}  // namespace tmpl::escape
