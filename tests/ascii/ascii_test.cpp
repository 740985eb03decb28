/*
 * Checks that the ascii helpers fold and classify ASCII characters only, mostly with characters
 * just outside the accepted ranges.
 */
#include "pkg/ascii/ascii.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(ascii::Lower("Content-TYPE: X/Y"), "content-type: x/y");
  EXPECT_EQ(ascii::Lower("\xC3\x89t\xC3\xA9"),
            "\xC3\x89t\xC3\xA9");  // "Été": bytes above 0x7F kept
  // '@' and '[' are the direct neighbours of 'A' and 'Z', where an off-by-one range would show.
  EXPECT_EQ(ascii::ToLower('@'), '@');
  EXPECT_EQ(ascii::ToLower('['), '[');
  EXPECT_FALSE(ascii::IsLetter('\xC9'));
  EXPECT_FALSE(ascii::IsAlnum('_'));
}

TEST(Ascii, EqualFoldAndPrefix) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // '@' and '`' differ only in bit 0x20, just as 'A' and 'a' do, so a comparison that merely masks
  // that bit would wrongly match them; 0xC9 and 0xE9 likewise.
  for (const Case& c : {Case{"gzip", "GZip", true}, Case{"", "", true}, Case{"br", "brr", false},
                        Case{"a@", "A`", false}, Case{"\xC9", "\xE9", false}}) {
    EXPECT_EQ(ascii::EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(ascii::HasPrefixFold("SCRIPT>", "script"));
  EXPECT_FALSE(ascii::HasPrefixFold("scrip", "script"));
}

TEST(Ascii, HexDigits) {
  EXPECT_EQ(ascii::HexValue('0'), 0);
  EXPECT_EQ(ascii::HexValue('9'), 9);
  EXPECT_EQ(ascii::HexValue('a'), 10);
  EXPECT_EQ(ascii::HexValue('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' '}) {
    EXPECT_EQ(ascii::HexValue(c), -1) << c;
    EXPECT_FALSE(ascii::IsHexDigit(c)) << c;
  }
}

}  // namespace
