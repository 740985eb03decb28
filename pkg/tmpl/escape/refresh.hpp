#pragma once

// The URL in the content of a meta refresh ("5; url=/next"), found where browsers find it.

#include <string>
#include <string_view>

#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

// The URL that `content` sends a refresh to, read as browsers read it: the delay, white space
// or a `;` or `,`, then either `url` `=` (white space around `=`, the URL maybe quoted) or the
// URL itself. False when the content names no URL (not a refresh, or one of the page itself).
bool RefreshURL(std::string_view content, std::string_view& url);

// Where, after the start of meta content text, a refresh URL begins: after the delay and its
// separator, or after `url=` (white space around `=`); npos when the text starts none.
size_t RefreshURLStart(std::string_view text);

// A value for a meta content attribute: "#ZgotmplZ" when it names a refresh URL (read as a
// whole content, or after a `url=` anywhere in it) whose scheme is not http, https or
// mailto; other values, and trusted URLs, pass unchanged.
bool MetaContentFilter(std::string_view s, ContentType t, std::string& out);

}  // namespace tmpl::escape
