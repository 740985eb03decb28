#pragma once

// Character references in HTML attribute values, decoded as browsers decode them.

#include <string>
#include <string_view>

namespace tmpl::escape {

// The text of an HTML attribute value with character references decoded.
std::string UnescapeHTML(std::string_view s);

}  // namespace tmpl::escape
