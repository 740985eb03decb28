#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace partial {

// A document expands at most this many part elements; a partial that includes itself, directly
// or through others, fails with "partial expansion limit exceeded" instead of running forever.
// That failure is printed once as "ERROR: <message>".
inline constexpr int kMaxExpansions = 1000;

// Expands every part element of the page text, first remaining one first, until none is left:
// the part element gives way to the partial's generated template, whose first slot element
// receives the part's content. A partial that cannot be read fails the whole call; on the way
// out "ERROR: <message>" is printed once per expansion level (k + 1 times after k expansions),
// without a line end. On failure the text is not returned, and failedSrc (when given) receives
// the src of the part element that could not be expanded.
errors::Result<std::string> ProcessHTML(std::string_view htmlStr, std::string* failedSrc = nullptr);

}  // namespace partial
