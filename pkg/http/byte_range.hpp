#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;

  // "bytes 0-499/1234"
  std::string ContentRange(std::uint64_t size) const;
};

// A Range header with more ranges than this is ignored. Honest clients ask for a few
// ranges; thousands of tiny ones only serve to make an answer of many parts.
inline constexpr std::size_t kMaxRanges = 100;

struct RangeRequest {
  enum class Outcome {
    kWhole,          // no usable Range: send the whole representation with 200
    kRanges,         // send these ranges with 206
    kUnsatisfiable,  // 416 with "Content-Range: bytes */SIZE"
  };
  Outcome outcome = Outcome::kWhole;
  std::vector<ByteRange> ranges;
};

// Reads a Range header against a representation of size bytes. A missing header, another
// range unit or a malformed byte range set is ignored (the whole representation is sent), as
// RFC 9110 permits; ranges that start past the end are dropped, and when none is left the
// request is unsatisfiable (except for an empty representation, which is sent whole). Two
// kinds of range set are ignored as abusive (RFC 9110 section 14.2): more than kMaxRanges
// ranges, and ranges that add up to more than the representation (overlapping or
// repeated ranges, in any order); either can only make the answer larger than the file.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

// The framing of a multipart/byteranges body for several ranges: the head of each part (the
// boundary line, Content-Range and Content-Type), and the closing boundary. The body is
// heads[0], range 0, heads[1], range 1, ..., closing; length counts all of it. The range
// bytes themselves stay in the file.
struct MultipartFraming {
  std::vector<std::string> heads;
  std::string closing;
  std::uint64_t length = 0;
};
MultipartFraming FrameMultipart(const std::vector<ByteRange>& ranges, std::uint64_t size,
                                std::string_view content_type, std::string_view boundary);

// Whether several ranges are better answered with the whole representation: when the
// multipart body would be larger than the representation itself (many tiny ranges whose part
// heads outweigh their bytes). The whole file is then the smaller, and equally correct,
// answer.
bool MultipartLargerThanWhole(const MultipartFraming& framing, std::uint64_t size);

}  // namespace http
