#pragma once

#include <cstdio>
#include <string_view>

namespace gen {

// One plain line on standard output: the generator's messages carry no level or time stamp.
inline void PrintLine(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace gen
