#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace logger {

// The text with control bytes (line ends among them) written as \xHH, so that a message built
// from outside data prints as one line.
std::string OneLine(std::string_view text);

// The standard logger's line: "YYYY/MM/DD HH:MM:SS message" in local time, without a line end.
std::string Line(std::string_view message, std::time_t when);

// Queues Line(message, now) and a line end for standard error as one piece (see Err()).
void Print(std::string_view message);

}  // namespace logger
