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
// request is unsatisfiable (except for an empty representation, which is sent whole). Range
// sets that add up to more than the representation itself are ignored too: they can only
// serve to make the answer larger than the file.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

}  // namespace http
