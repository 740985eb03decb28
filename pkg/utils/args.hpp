#pragma once

#include <string>
#include <vector>

namespace utils {

// The process's argument vector, program name first. main stores it once, before anything
// else runs; CheckArgs and StartServer read it.
void SetArgs(int argc, char** argv);
const std::vector<std::string>& Args();

}  // namespace utils
