#pragma once

#include <string_view>

namespace utils {

// Ends the process through the fatal log line unless the first argument after the program
// name is a signed base-10 integer that fits in 64 bits: "ERROR: port number required: eg
// ./bin 3000" when there is none, "ERROR: port must be a number" when it is not one.
void CheckArgs();

// True when text is an optional single "+" or "-" followed by one or more decimal digits
// whose value fits in a signed 64-bit integer.
bool ParseInt64(std::string_view text);

}  // namespace utils
