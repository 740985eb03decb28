/*
 * Builds log lines from a time stamp and a message, and makes control bytes in text visible; Print
 * hands its finished line to the Err() writer in one call.
 */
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

std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass for a control
    // byte without this cast.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

void Print(std::string_view message) {
  std::string line = Line(message, std::time(nullptr));
  line.push_back('\n');
  Err().Write(line);
}

}  // namespace logger
