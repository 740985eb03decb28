#include "pkg/logger/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace logger {

void Fatal(std::string_view message) {
  std::fflush(stdout);
  Print(message);
  std::exit(1);
}

}  // namespace logger
