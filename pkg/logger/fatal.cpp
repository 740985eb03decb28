#include "pkg/logger/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "pkg/logger/writer.hpp"

namespace logger {

namespace {

constexpr std::chrono::milliseconds kFatalDrain{1000};

}  // namespace

void Fatal(std::string_view message) {
  std::fflush(stdout);
  // What was printed before goes out first; the fatal line itself is written directly, so that
  // it is there even when the queue could not be written in time.
  Out().Drain(kFatalDrain);
  Err().Drain(kFatalDrain);
  std::string line = Line(message, std::time(nullptr));
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace logger
