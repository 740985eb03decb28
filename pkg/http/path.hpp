#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace http {

// Lexical cleaning of a URL path, as routing sees it: the result starts with "/", "//"
// collapses, "." and ".." segments are resolved (never above the root), and a trailing "/"
// is kept. "" → "/", "a/b" → "/a/b", "/a/../b/" → "/b/", "/.." → "/".
std::string CleanPath(std::string_view path);

// Lexical cleaning without the trailing-slash rule: "/a/b/" → "/a/b", "a/../.." → "/".
std::string CleanRootedPath(std::string_view path);

// Decodes %XX escapes ("+" stays "+"). Fails on a "%" not followed by two hex digits.
errors::Result<std::string> PathUnescape(std::string_view escaped);

// Encodes text so that it is one path segment: everything but letters, digits, "-._~" and
// "!$&'()*+,;=:@" is written as %XX, "/" included.
std::string PathEscape(std::string_view segment);

// Encodes a path keeping its "/" separators.
std::string EscapePath(std::string_view path);

}  // namespace http
