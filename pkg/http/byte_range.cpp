/*
 * Resolves a Range header into absolute start and length pairs and frames them for a multipart
 * answer. ParseRange splits the set at commas and lets ParseOneRange judge each part against the
 * size: a malformed part voids the whole header, while an unsatisfiable one is only dropped. The
 * ranges that remain go to FrameMultipart, which builds the text around them and adds up the body
 * length, and MultipartLargerThanWhole compares that length with the file's size.
 */
#include "pkg/http/byte_range.hpp"

#include <charconv>
#include <optional>

#include "pkg/http/header.hpp"

namespace http {

namespace {

std::optional<std::uint64_t> ParseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must fill the whole text: "12x" is refused, and so are a sign and a number too
  // large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

enum class PartResult { kRange, kUnsatisfiable, kMalformed };

// One range of the set: "first-last", "first-" or "-suffix".
PartResult ParseOneRange(std::string_view part, std::uint64_t size, ByteRange& out) {
  size_t dash = part.find('-');
  if (dash == std::string_view::npos) return PartResult::kMalformed;
  std::string_view first_text = TrimBlanks(part.substr(0, dash));
  std::string_view last_text = TrimBlanks(part.substr(dash + 1));
  if (first_text.empty()) {
    auto suffix = ParseDigits(last_text);
    if (!suffix) return PartResult::kMalformed;
    if (*suffix == 0 || size == 0) return PartResult::kUnsatisfiable;
    // Of 1234 bytes, "-500" gives start 734 and length 500; "-5000" is cut to the whole 1234,
    // which keeps the subtraction below from wrapping.
    std::uint64_t length = *suffix < size ? *suffix : size;
    out = {size - length, length};
    return PartResult::kRange;
  }
  auto first = ParseDigits(first_text);
  if (!first) return PartResult::kMalformed;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto parsed = ParseDigits(last_text);
    if (!parsed || *parsed < *first) return PartResult::kMalformed;
    // An end past the last byte is cut: "1000-5000" of 1234 bytes ends at 1233, a length of 234.
    if (*parsed < last) last = *parsed;
  }
  // Tested after the end is parsed, so "9-5" is malformed at any size instead of merely dropped.
  if (*first >= size) return PartResult::kUnsatisfiable;
  out = {*first, last - *first + 1};
  return PartResult::kRange;
}

}  // namespace

std::string ByteRange::ContentRange(std::uint64_t size) const {
  // The end is inclusive, so start 0 and length 500 print as 0-499; length must be at least 1.
  return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
         std::to_string(size);
}

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  // Kept apart from result so that giving up halfway also discards the ranges collected so far.
  RangeRequest whole;
  header = TrimBlanks(header);
  size_t equals = header.find('=');
  if (equals == std::string_view::npos ||
      !EqualFold(TrimBlanks(header.substr(0, equals)), "bytes")) {
    return whole;
  }
  RangeRequest result;
  std::size_t parts = 0;
  std::uint64_t total = 0;
  std::string_view set = header.substr(equals + 1);
  while (true) {
    size_t comma = set.find(',');
    std::string_view part = TrimBlanks(set.substr(0, comma));
    // Empty list elements are skipped and not counted, so "bytes=0-1,,5-6" holds two ranges.
    if (!part.empty()) {
      if (++parts > kMaxRanges) return whole;
      ByteRange range;
      switch (ParseOneRange(part, size, range)) {
        case PartResult::kMalformed:
          return whole;
        case PartResult::kUnsatisfiable:
          break;
        case PartResult::kRange:
          result.ranges.push_back(range);
          total += range.length;
          // Of 100 bytes, "0-49,50-99" adds up to exactly 100 and passes; "0-59,40-99" adds up to
          // 120 and is ignored.
          if (total > size) return whole;
          break;
      }
    }
    if (comma == std::string_view::npos) break;
    set.remove_prefix(comma + 1);
  }
  if (parts == 0) return whole;
  if (result.ranges.empty()) {
    if (size == 0) return whole;
    result.outcome = RangeRequest::Outcome::kUnsatisfiable;
    return result;
  }
  result.outcome = RangeRequest::Outcome::kRanges;
  return result;
}

MultipartFraming FrameMultipart(const std::vector<ByteRange>& ranges, std::uint64_t size,
                                std::string_view content_type, std::string_view boundary) {
  MultipartFraming framing;
  framing.heads.reserve(ranges.size());
  for (const ByteRange& r : ranges) {
    // The line break before a boundary belongs to the delimiter, not to the previous part's bytes,
    // so the first head goes without it.
    std::string head = framing.heads.empty() ? "--" : "\r\n--";
    head += boundary;
    head += "\r\nContent-Range: ";
    head += r.ContentRange(size);
    head += "\r\nContent-Type: ";
    head += content_type;
    head += "\r\n\r\n";
    // Must be counted before the head is moved into the list.
    framing.length += head.size() + r.length;
    framing.heads.push_back(std::move(head));
  }
  framing.closing = "\r\n--" + std::string(boundary) + "--\r\n";
  framing.length += framing.closing.size();
  return framing;
}

bool MultipartLargerThanWhole(const MultipartFraming& framing, std::uint64_t size) {
  return framing.length > size;
}

}  // namespace http
