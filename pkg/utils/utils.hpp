#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace utils {

// Ends the process through the fatal log line unless the first argument after the program
// name is a signed base-10 integer that fits in 64 bits: "ERROR: port number required: eg
// ./bin 3000" when there is none, "ERROR: port must be a number" when it is not one.
void CheckArgs();

// True when text is an optional single "+" or "-" followed by one or more decimal digits
// whose value fits in a signed 64-bit integer.
bool IsInt64(std::string_view text);

// The directory of the source file of `where`, as the compiler recorded it: the path split at
// "/", its last segment dropped, the rest joined with "/". A handler passes its own call site
// (a defaulted std::source_location argument) so that files beside its source are found.
std::string Cwd(const std::source_location& where = std::source_location::current());

}  // namespace utils
