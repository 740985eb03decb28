#pragma once

// Template data from JSON text: objects are maps, arrays lists; an object whose one key is
// "$html", "$js", "$jsstr", "$css", "$url", "$srcset" or "$attr" with a string value is
// that kind of trusted content.

#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/value.hpp"

namespace vorn_render {

errors::Result<tmpl::Value> ValueFromJSON(std::string_view text);

}  // namespace vorn_render
