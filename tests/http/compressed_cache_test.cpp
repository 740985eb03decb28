/*
 * Walks a compressed-body cache with room for 100 bytes through lookups, eviction, replacement and
 * an oversized entry. The steps build on each other: each check relies on the entries and the
 * order of use that the steps before it left, and a Find counts as a use.
 */
#include "pkg/http/compressed_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Key = http::CompressedCache::Key;

http::CompressedCache::Bytes Bytes(std::size_t n, char c = 'x') {
  return std::make_shared<const std::string>(n, c);
}

TEST(CompressedCache, KeepsByIdentityAndValidatorWithinItsCapacity) {
  http::CompressedCache cache(100);
  Key a{1, 10, "\"v1\"", http::ContentCoding::kBrotli};
  Key a_gzip{1, 10, "\"v1\"", http::ContentCoding::kGzip};
  Key a_changed{1, 10, "\"v2\"", http::ContentCoding::kBrotli};
  Key other_device{2, 10, "\"v1\"", http::ContentCoding::kBrotli};
  cache.Put(a, Bytes(40, 'a'));
  EXPECT_EQ(*cache.Find(a), std::string(40, 'a'));
  EXPECT_EQ(cache.Find(a_gzip), nullptr);
  EXPECT_EQ(cache.Find(a_changed), nullptr);
  EXPECT_EQ(cache.Find(other_device), nullptr);

  cache.Put(a_gzip, Bytes(40, 'g'));
  EXPECT_NE(cache.Find(a), nullptr);  // a is now the most recently used
  // A third 40-byte entry would make 120 bytes, so one of the two present has to go.
  cache.Put(a_changed, Bytes(40, 'c'));
  EXPECT_EQ(cache.Find(a_gzip), nullptr);  // the least recently used went
  EXPECT_NE(cache.Find(a), nullptr);
  EXPECT_NE(cache.Find(a_changed), nullptr);
  EXPECT_EQ(cache.Size(), 80u);

  cache.Put(a, Bytes(10, 'n'));  // replaced, not added
  EXPECT_EQ(*cache.Find(a), std::string(10, 'n'));
  // The new 10 bytes count in place of the old 40: 80 - 40 + 10 = 50.
  EXPECT_EQ(cache.Size(), 50u);
  cache.Put(other_device, Bytes(101));  // larger than everything: not kept, nothing dropped
  EXPECT_EQ(cache.Find(other_device), nullptr);
  EXPECT_EQ(cache.Size(), 50u);
}

}  // namespace
