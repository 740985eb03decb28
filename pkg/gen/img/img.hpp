#pragma once

#include <string>

#include "pkg/gen/domquery/node.hpp"

namespace img {

// Points a marked image (an img element with webp and src) at its WebP variant under
// "app/pub/gen/", making the variant with the converter when it does not exist yet. dir is the
// directory of the template that holds the element. Every problem (a missing source, a failing
// converter) is printed as one line and the call returns normally; an image whose source cannot
// be read is left unchanged.
void Process(const std::string& dir, const domquery::NodePtr& image);

}  // namespace img
