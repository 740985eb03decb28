/*
 * Checks the port argument at start-up and finds the directory of a source file. CheckArgs ends
 * the process through logger::Fatal unless Args holds a second element that IsInt64 accepts, so
 * SetArgs has to run first.
 */
#include "pkg/utils/utils.hpp"

#include <cstdint>
#include <limits>

#include "pkg/logger/fatal.hpp"
#include "pkg/utils/args.hpp"

namespace utils {

bool IsInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // The magnitude is collected as unsigned so that the most negative value still fits.
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never passes limit or wraps: with limit
    // 9223372036854775807 and value 922337203685477580, a 7 still fits and an 8 is refused.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

void CheckArgs() {
  const auto& args = Args();
  if (args.size() < 2) logger::Fatal("ERROR: port number required: eg ./bin 3000");
  if (!IsInt64(args[1])) logger::Fatal("ERROR: port must be a number");
}

std::string Cwd(const std::source_location& where) {
  std::string_view file = where.file_name();
  const size_t slash = file.rfind('/');
  // A path without a slash gives the empty string.
  if (slash == std::string_view::npos) return {};
  return std::string(file.substr(0, slash));
}

}  // namespace utils
