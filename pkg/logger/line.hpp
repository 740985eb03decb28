#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace logger {

// The standard logger's line: "YYYY/MM/DD HH:MM:SS message" in local time, without a line end.
std::string Line(std::string_view message, std::time_t when);

// Writes Line(message, now) and a line end to standard error, in one write.
void Print(std::string_view message);

}  // namespace logger
