#pragma once

// What the value of an HTML attribute holds, judged by the attribute's name.

#include <string_view>

#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

// A conservative (upper bound on authority) guess at the kind of the lower-case named
// attribute: URL for href, src and custom names that mention src, uri or url; JS for
// event handlers; CSS for style; kUnsafe where no value from data may go.
ContentType AttrType(std::string_view lower_name);

}  // namespace tmpl::escape
