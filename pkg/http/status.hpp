#pragma once

#include <string_view>

namespace http {

// The reason phrase of a status code ("Not Found"), or empty text for an unknown code.
std::string_view StatusText(int code);

}  // namespace http
