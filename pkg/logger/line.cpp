#include "pkg/logger/line.hpp"

#include "pkg/logger/writer.hpp"

namespace logger {

std::string Line(std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp);
  line.append(message);
  return line;
}

void Print(std::string_view message) {
  std::string line = Line(message, std::time(nullptr));
  line.push_back('\n');
  Err().Write(line);
}

}  // namespace logger
