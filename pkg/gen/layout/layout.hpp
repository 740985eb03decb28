#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/gen/domquery/node.hpp"

namespace layout {

// At most this many layouts are applied one inside the other; a layout that names itself as its
// layout, directly or through others, fails with "layout nesting limit exceeded".
inline constexpr int kMaxNesting = 32;

// Applies the page's first layout element: the layout's generated template (with its own layout
// applied first) takes the element's place, and each block inside the element fills the
// layout's blocks with the same id. Block tags stay; clean removes them later.
//
// A layout file that cannot be read fails the call after "ERROR: <message>" (no line end). When
// the layout's own layout fails that way, "ERROR: <message>\n" is printed and the layout counts
// as empty: the call still succeeds. Exceeding the nesting limit fails the whole call. On failure
// the text is not returned, and failedSrc (when given) receives the src of the layout element
// whose layout could not be applied.
errors::Result<std::string> ProcessHTML(std::string_view htmlStr, std::string* failedSrc = nullptr);

// Removes the start and close tags of every block element below root, outermost first, keeping
// their content in place.
void clean(const domquery::NodePtr& root);

}  // namespace layout
