#include "pkg/http/byte_range.hpp"

#include <charconv>
#include <optional>

#include "pkg/http/header.hpp"

namespace http {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> ParseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

enum class SpecResult { kRange, kUnsatisfiable, kMalformed };

// One range-spec: "first-last", "first-" or "-suffix".
SpecResult ParseSpec(std::string_view spec, std::uint64_t size, ByteRange& out) {
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return SpecResult::kMalformed;
  std::string_view first_text = TrimBlanks(spec.substr(0, dash));
  std::string_view last_text = TrimBlanks(spec.substr(dash + 1));
  if (first_text.empty()) {
    auto suffix = ParseDigits(last_text);
    if (!suffix) return SpecResult::kMalformed;
    if (*suffix == 0 || size == 0) return SpecResult::kUnsatisfiable;
    std::uint64_t length = *suffix < size ? *suffix : size;
    out = {size - length, length};
    return SpecResult::kRange;
  }
  auto first = ParseDigits(first_text);
  if (!first) return SpecResult::kMalformed;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto parsed = ParseDigits(last_text);
    if (!parsed || *parsed < *first) return SpecResult::kMalformed;
    if (*parsed < last) last = *parsed;
  }
  if (*first >= size) return SpecResult::kUnsatisfiable;
  out = {*first, last - *first + 1};
  return SpecResult::kRange;
}

}  // namespace

std::string ByteRange::ContentRange(std::uint64_t size) const {
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
         std::to_string(size);
}

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = TrimBlanks(header);
  size_t equals = header.find('=');
  if (equals == std::string_view::npos ||
      !EqualFold(TrimBlanks(header.substr(0, equals)), "bytes")) {
    return whole;
  }
  RangeRequest result;
  bool any_spec = false;
  std::uint64_t total = 0;
  std::string_view set = header.substr(equals + 1);
  while (true) {
    size_t comma = set.find(',');
    std::string_view spec = TrimBlanks(set.substr(0, comma));
    if (!spec.empty()) {
      any_spec = true;
      ByteRange range;
      switch (ParseSpec(spec, size, range)) {
        case SpecResult::kMalformed:
          return whole;
        case SpecResult::kUnsatisfiable:
          break;
        case SpecResult::kRange:
          result.ranges.push_back(range);
          total += range.length;
          if (total > size) return whole;
          break;
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (!any_spec) return whole;
  if (result.ranges.empty()) {
    if (size == 0) return whole;
    result.outcome = RangeRequest::Outcome::kUnsatisfiable;
    return result;
  }
  result.outcome = RangeRequest::Outcome::kRanges;
  return result;
}

}  // namespace http
