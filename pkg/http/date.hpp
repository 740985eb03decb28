#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace http {

// The preferred HTTP date form (IMF-fixdate), always in GMT: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHTTPDate(std::time_t t);

// Reads an HTTP date in any of the three forms a recipient must accept: IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"), the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37
// GMT") and the asctime form ("Sun Nov  6 08:49:37 1994").
errors::Result<std::time_t> ParseHTTPDate(std::string_view text);

}  // namespace http
