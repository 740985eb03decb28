/*
 * Pins down with tables the two decisions behind compressing an answer: which coding a client's
 * list of accepted codings selects, and which media types are worth compressing.
 */
#include "pkg/http/content_coding.hpp"

#include <gtest/gtest.h>

namespace {

using http::ContentCoding;

// The highest q-value wins and a missing one counts as 1, so "*;q=0.3, gzip" gives gzip. The star
// covers only codings not named: in "br;q=0, *" br stays excluded and gzip is taken. A q-value
// with four decimals is malformed, so "br;q=0.1234, gzip;q=0.1" gives gzip although 0.1234 is
// larger.
TEST(ChooseContentCoding, FollowsTheQValues) {
  struct Case {
    const char* accept;
    ContentCoding want;
  } cases[] = {
      {"", ContentCoding::kIdentity},
      {"gzip, deflate, br", ContentCoding::kBrotli},
      {"gzip, deflate", ContentCoding::kGzip},
      {"GZIP", ContentCoding::kGzip},
      {"x-gzip", ContentCoding::kGzip},
      {"br;q=0.5, gzip;q=0.8", ContentCoding::kGzip},
      {"br;q=0.8, gzip;q=0.8", ContentCoding::kBrotli},  // a tie goes to br
      {"br;q=0, gzip", ContentCoding::kGzip},
      {"br;q=0, gzip;q=0", ContentCoding::kIdentity},
      {"gzip;q=0.5", ContentCoding::kGzip},  // identity not named: not preferred
      {"gzip;q=0.5, identity", ContentCoding::kIdentity},
      {"gzip, identity;q=0.5", ContentCoding::kGzip},
      {"identity;q=0", ContentCoding::kIdentity},  // nothing else: sent as it is
      {"*", ContentCoding::kBrotli},
      {"*;q=0.3, gzip", ContentCoding::kGzip},
      {"*;q=0", ContentCoding::kIdentity},
      {"br;q=0, *", ContentCoding::kGzip},
      {"deflate, compress", ContentCoding::kIdentity},
      {"gzip;q=1.0, br;q=0.999", ContentCoding::kGzip},
      {"br;q=1.5, gzip", ContentCoding::kGzip},  // a bad q-value: the element is skipped
      {"br;q=0.1234, gzip;q=0.1", ContentCoding::kGzip},
      {"br;level=5, gzip;q=0.1", ContentCoding::kGzip},
      {" br ; q = 0.9 ,gzip;q=0.2", ContentCoding::kBrotli},
      {",,,", ContentCoding::kIdentity},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::ChooseContentCoding(c.accept), c.want) << c.accept;
}

// Parameters such as charset and the case of the letters do not matter. SVG passes as XML text
// although its type begins with image/.
TEST(IsCompressibleType, TextYesCompressedFormsNo) {
  for (const char* type :
       {"text/html; charset=utf-8", "text/css; charset=utf-8", "text/javascript; charset=utf-8",
        "text/plain", "application/json", "application/manifest+json", "image/svg+xml",
        "application/xml", "application/wasm", "application/ld+json", "TEXT/CSS"}) {
    EXPECT_TRUE(http::IsCompressibleType(type)) << type;
  }
  // "text/" has no subtype, so the prefix alone is not enough.
  for (const char* type :
       {"image/png", "image/jpeg", "image/webp", "font/woff2", "video/mp4", "application/gzip",
        "application/octet-stream", "application/pdf", "text/", ""}) {
    EXPECT_FALSE(http::IsCompressibleType(type)) << type;
  }
}

}  // namespace
