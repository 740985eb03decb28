// Range headers read against a representation size, and the multipart framing of what they
// ask for. The first line of the input is the size in decimal, the rest the Range value.
// Properties: never more than kMaxRanges ranges; every range lies inside the representation
// and is not empty; the ranges add up to no more than the size; an unsatisfiable answer only
// for a non-empty representation; the framing's length is the sum of its heads, ranges and
// closing.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

#include "pkg/http/byte_range.hpp"

namespace {

void Check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "property failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t line_end = input.find('\n');
  std::uint64_t length = 0;
  if (line_end != std::string_view::npos) {
    std::from_chars(input.data(), input.data() + line_end, length);
    input.remove_prefix(line_end + 1);
  }

  http::RangeRequest request = http::ParseRange(input, length);
  using Outcome = http::RangeRequest::Outcome;
  if (request.outcome != Outcome::kRanges) {
    Check(request.outcome == Outcome::kWhole || length > 0);
    return 0;
  }
  Check(!request.ranges.empty() && request.ranges.size() <= http::kMaxRanges);
  std::uint64_t total = 0;
  for (const http::ByteRange& r : request.ranges) {
    Check(r.length > 0 && r.start < length && r.length <= length - r.start);
    total += r.length;
  }
  Check(total <= length);

  http::MultipartFraming framing =
      http::FrameMultipart(request.ranges, length, "text/plain; charset=utf-8", "b0undary");
  Check(framing.heads.size() == request.ranges.size());
  std::uint64_t framed = framing.closing.size();
  for (size_t i = 0; i < framing.heads.size(); ++i)
    framed += framing.heads[i].size() + request.ranges[i].length;
  Check(framed == framing.length);
  return 0;
}
