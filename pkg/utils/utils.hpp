#pragma once

namespace utils {

// Ends the process through the fatal log line unless the first argument after the program
// name is a signed base-10 integer that fits in 64 bits.
void CheckArgs();

}  // namespace utils
