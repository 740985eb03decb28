#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace logger {

// The standard logger's line: "YYYY/MM/DD HH:MM:SS message" in local time, without a line end.
std::string Line(std::string_view message, std::time_t when);

// Writes Line(message, now) and a line end to standard error and ends the process with
// status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace logger
