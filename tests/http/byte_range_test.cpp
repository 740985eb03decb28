#include "pkg/http/byte_range.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Outcome = http::RangeRequest::Outcome;

// "206 0+5 10+2", "200", "416": the outcome and its ranges in one line.
std::string Describe(const http::RangeRequest& r) {
  switch (r.outcome) {
    case Outcome::kWhole:
      return "200";
    case Outcome::kUnsatisfiable:
      return "416";
    case Outcome::kRanges:
      break;
  }
  std::string out = "206";
  for (const http::ByteRange& range : r.ranges)
    out += " " + std::to_string(range.start) + "+" + std::to_string(range.length);
  return out;
}

std::string Repeat(std::string_view range, int n) {
  std::string set = "bytes=";
  for (int i = 0; i < n; ++i) {
    if (i > 0) set += ',';
    set += range;
  }
  return set;
}

// The limits that keep a Range header from making an answer larger than the file.
TEST(ParseRange, AbusiveSetsAreIgnored) {
  std::string hundred_first_bytes = "206";
  for (int i = 0; i < 100; ++i)
    hundred_first_bytes += " 0+1";
  struct Case {
    std::string header;
    std::uint64_t size;
    std::string want;
  };
  const Case cases[] = {
      {Repeat("0-0", 100), 1000, hundred_first_bytes},
      {Repeat("0-0", 101), 1000, "200"},
      {Repeat("0-0", 50000), 1 << 20, "200"},
      {Repeat("5000-", 100), 1000, "416"},           // unsatisfiable specs count too
      {Repeat("5000-", 100) + ",0-0", 1000, "200"},  // ... towards the limit
      {"bytes=0-0,,,,0-0", 1000, "206 0+1 0+1"},     // empty elements do not
      {"bytes=0-599,400-999", 1000, "200"},          // overlapping past the size
      {"bytes=0-499,500-999", 1000, "206 0+500 500+500"},
      {"bytes=500-999,0-499", 1000, "206 500+500 0+500"},  // unordered, kept in order asked
      {"bytes=0-499,0-499", 1000, "206 0+500 0+500"},      // overlapping within the size
      {"bytes=0-499,0-500", 1000, "200"},
      {"bytes=-600,-600", 1000, "200"},
      {"bytes=0-,0-", 1000, "200"},
      {"bytes=0-", 1000, "206 0+1000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(http::ParseRange(c.header, c.size)), c.want) << c.header.substr(0, 60);
}

TEST(FrameMultipart, HeadsAndLengthDescribeTheBody) {
  std::vector<http::ByteRange> ranges = {{0, 3}, {10, 2}};
  http::MultipartFraming f = http::FrameMultipart(ranges, 100, "text/plain", "XYZ");
  ASSERT_EQ(f.heads.size(), 2u);
  EXPECT_EQ(f.heads[0],
            "--XYZ\r\nContent-Range: bytes 0-2/100\r\nContent-Type: text/plain\r\n\r\n");
  EXPECT_EQ(f.heads[1],
            "\r\n--XYZ\r\nContent-Range: bytes 10-11/100\r\nContent-Type: text/plain\r\n\r\n");
  EXPECT_EQ(f.closing, "\r\n--XYZ--\r\n");
  EXPECT_EQ(f.length, f.heads[0].size() + 3 + f.heads[1].size() + 2 + f.closing.size());

  // Part heads that outweigh the file: the whole file is the smaller answer.
  EXPECT_TRUE(http::MultipartLargerThanWhole(f, 100));
  EXPECT_FALSE(http::MultipartLargerThanWhole(f, f.length));
  EXPECT_TRUE(http::MultipartLargerThanWhole(f, f.length - 1));
}

}  // namespace
