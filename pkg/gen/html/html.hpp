#pragma once

#include <string>
#include <string_view>

// Class marking and style extraction of the template scoping pass.
namespace gen::html {

// The page with className added to the class attribute of every element whose tag name is
// not excluded (an element without one gets class="<className>").
std::string AddClassAttr(const std::string& htmlStr, const std::string& className);

// The tag names that never get the component class: the document's head and its raw-text
// elements, and the generator's own markup (slot, block, layout, part). Exact comparison.
bool isExcludedTag(std::string_view tagName);

// The content of the first style element. When it is not empty the element (tags and content)
// is taken out of htmlStr; an empty one leaves htmlStr exactly as it was.
std::string ExtractCSS(std::string& htmlStr);

}  // namespace gen::html
