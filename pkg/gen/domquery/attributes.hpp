#pragma once

// Reading and writing the attributes of a start tag token: the package's own helpers behind
// the attribute operations of Node.

#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/node.hpp"

namespace domquery {

// The attributes of an element token (open or self-closing): bare names and double-quoted
// values only. Gives an empty map for any other token.
Attributes scanAttributes(std::string_view tok);
// A class attribute value cut at every single space; "" gives one empty string.
std::vector<std::string> splitClasses(std::string_view value);
// "<", the tag name, one space, the attributes in order (name, or name="value" when the value
// is not empty) separated by spaces, ">".
std::string writeStartTag(std::string_view tagName, const Attributes& attributes);

}  // namespace domquery
