#pragma once

// Reading and writing the attributes of a start tag token: the package's own helpers behind
// the attribute operations of Node.

#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/node.hpp"

namespace domquery {

// What a start tag holds besides its name: its attributes and whether it ends with "/>".
struct StartTag {
  Attributes attributes;
  bool selfClosing = false;
  bool spaceBeforeSlash = false;  // " />" rather than "/>"
};

// The start tag of an element token (open or self-closing), read as HTML reads it: bare,
// double-quoted, single-quoted and unquoted values, any HTML white space between attributes,
// the first of duplicate names. Template actions and code sections are opaque: quotes inside
// them belong to the action. Gives no attributes for any other token.
StartTag scanStartTag(std::string_view tok);
Attributes scanAttributes(std::string_view tok);
// A class attribute value cut at every single space; "" gives one empty string.
std::vector<std::string> splitClasses(std::string_view value);
// "<", the tag name, one space, the attributes in order separated by single spaces (a bare
// name, or name=value in the form the value had; a value that no longer fits that form, or
// a new one, is double-quoted), then "/" when the tag closed itself, and ">".
std::string writeStartTag(std::string_view tagName, const StartTag& tag);
std::string writeStartTag(std::string_view tagName, const Attributes& attributes);

}  // namespace domquery
