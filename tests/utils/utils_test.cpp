/*
 * Checks that IsInt64 accepts just those strings that are, as a whole, a decimal number in the
 * signed 64-bit range.
 */
#include "pkg/utils/utils.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IntCase {
  std::string text;
  bool valid;
};

// The value is what must fit, not the digit count, so leading zeros pass. The range is uneven:
// 9223372036854775808 fails, but passes with a minus sign.
TEST(IsInt64, AcceptsSignedDecimalsThatFitIn64Bits) {
  const IntCase cases[] = {
      {"3000", true},
      {"0", true},
      {"+0", true},
      {"-1", true},
      {"70000", true},
      {"0003000", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"9223372036854775808", false},
      {"-9223372036854775809", false},
      {"99999999999999999999", false},
      {"", false},
      {"+", false},
      {"-", false},
      {"+-1", false},
      {"--1", false},
      {"abc", false},
      {"3000a", false},
      {"a3000", false},
      {" 3000", false},
      {"3000 ", false},
      {"30 00", false},
      {"0x10", false},
      {"1e3", false},
      {"3.5", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::IsInt64(c.text), c.valid) << "\"" << c.text << "\"";
  }
}

}  // namespace
