#pragma once

#include <string_view>

#include "pkg/logger/line.hpp"

namespace logger {

// Writes Line(message, now) and a line end to standard error and ends the process with
// status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace logger
