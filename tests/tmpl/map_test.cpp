#include "pkg/tmpl/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using IntMap = tmpl::SortedMap<int>;

std::vector<std::string> Keys(const IntMap& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m)
    keys.push_back(k);
  return keys;
}

TEST(SortedMap, ConstructedEntriesAreSortedAndTheFirstOfAKeyIsKept) {
  IntMap m{{"b", 1}, {"a", 2}, {"b", 3}, {"", 4}, {"B", 5}};
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"", "B", "a", "b"}));
  EXPECT_EQ(m.find("b")->second, 1);
  EXPECT_EQ(m.entry(0).second, 4);
}

TEST(SortedMap, InsertionsKeepStdMapSemantics) {
  IntMap m;
  EXPECT_TRUE(m.emplace("m", 1).second);
  EXPECT_FALSE(m.emplace("m", 2).second);  // an existing entry is left alone
  EXPECT_TRUE(m.try_emplace(std::string("a"), 3).second);
  EXPECT_TRUE(m.insert({"z", 4}).second);
  EXPECT_FALSE(m.insert_or_assign("a", 5).second);
  // The subscript creates "q" before assigning to it. For "m" it finds the 1 from the first
  // emplace, so 1 + 10 gives the 11 expected below.
  m["q"] = 6;
  m["m"] += 10;
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"a", "m", "q", "z"}));
  EXPECT_EQ(m.find("a")->second, 5);
  EXPECT_EQ(m.find("m")->second, 11);
  EXPECT_EQ(m.find("q")->second, 6);
  EXPECT_EQ(m.find("nope"), m.end());
  EXPECT_TRUE(m.contains("z"));
  EXPECT_EQ(m.count("y"), 0u);

  EXPECT_EQ(m.erase("m"), 1u);
  EXPECT_EQ(m.erase("m"), 0u);
  EXPECT_EQ(Keys(m), (std::vector<std::string>{"a", "q", "z"}));
  EXPECT_EQ(m.lower_bound("b")->first, "q");
}

// Keys in any order end as std::map orders them, bytes above 0x7F included.
TEST(SortedMap, AgreesWithStdMapForShuffledKeys) {
  std::vector<std::string> keys;
  // Keys that share a first byte still differ: 0 gives a NUL byte and "0", 256 gives the same byte
  // and "62". All 300 keys are therefore distinct.
  for (int i = 0; i < 300; ++i)
    keys.push_back(std::string(1, static_cast<char>(i % 256)) + std::to_string(i % 97));
  std::mt19937 rng(7);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::map<std::string, int> want;
  IntMap got;
  for (size_t i = 0; i < keys.size(); ++i) {
    want.emplace(keys[i], static_cast<int>(i));
    got.emplace(keys[i], static_cast<int>(i));
  }
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(std::equal(
      got.begin(), got.end(), want.begin(), want.end(),
      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
  EXPECT_EQ(IntMap(want.begin(), want.end()), got);
}

}  // namespace
