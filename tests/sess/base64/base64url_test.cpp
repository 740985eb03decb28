/*
 * Checks the two decoders against the encoder. EncodeURL writes the URL alphabet without padding;
 * DecodeURL also reads the standard alphabet and padded text, while DecodeCanonicalURL takes
 * nothing but the spelling EncodeURL writes. Failures report the zero-based position of the
 * offending character.
 */
#include "pkg/sess/base64/base64url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using sess::base64::DecodeCanonicalURL;
using sess::base64::DecodeURL;
using sess::base64::EncodeURL;

struct EncodeCase {
  std::string bytes;
  std::string text;
};

// Bytes fb ff split into the six-bit groups 111110, 111111 and 1111 filled up with two zero bits,
// that is 62, 63 and 60, or "-_8". The row of zero bytes passes its length, since a plain literal
// would end at the first one.
TEST(Base64URL, EncodeWithoutPaddingInUrlAlphabet) {
  const EncodeCase cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"abc", "YWJj"},
      {"\xfb\xff", "-_8"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xff\xff\xff\xfe", "_____g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeURL(c.bytes), c.text) << "bytes of " << c.text;
    auto back = DecodeURL(c.text);
    ASSERT_TRUE(back) << c.text << ": " << back.error().message;
    EXPECT_EQ(*back, c.bytes) << c.text;
  }
}

// Both alphabets and optional padding lead to the same bytes: "+/8=", "+/8" and "-_8=" all give fb
// ff.
TEST(Base64URL, DecodeAcceptsStandardAlphabetAndPadding) {
  const EncodeCase cases[] = {
      {"\xfb\xff", "+/8="}, {"\xfb\xff", "+/8"}, {"\xfb\xff", "-_8="},
      {"f", "Zg=="},        {"fo", "Zm8="},      {"foo", "Zm9v"},
  };
  for (const auto& c : cases) {
    auto got = DecodeURL(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.bytes) << c.text;
  }
}

struct FailCase {
  std::string text;
  std::string message;
};

// Padding may be left out but not be wrong: "Zg=a" fails at 2, where the incomplete padding
// starts. A lone last character is reported at its own position, so "abcde" fails at 4.
TEST(Base64URL, DecodeRejectsWhatPaddedBase64Rejects) {
  const FailCase cases[] = {
      {"a", "illegal base64 data at input byte 0"},
      {"abcde", "illegal base64 data at input byte 4"},
      {"Zm9v*", "illegal base64 data at input byte 4"},
      {"*abc", "illegal base64 data at input byte 0"},
      {"ab*", "illegal base64 data at input byte 2"},
      {"Zg=a", "illegal base64 data at input byte 2"},      // one '=' where two are needed
      {"Z===", "illegal base64 data at input byte 1"},      // padding after one character
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // data after the padding
      {"Zm8=Zm8", "illegal base64 data at input byte 4"},
      {"Zm 9", "illegal base64 data at input byte 2"},
  };
  for (const auto& c : cases) {
    auto got = DecodeURL(c.text);
    ASSERT_FALSE(got) << c.text << " decoded to " << *got;
    EXPECT_EQ(got.error().message, c.message) << c.text;
  }
}

// One character beyond a group of four holds six bits, too few for a byte, and padding cannot make
// up for it.
TEST(Base64URL, FiveCharactersAlwaysFail) {
  for (std::string text : {"AAAAA", "Zm9vY", "-____", "abcd="}) {
    EXPECT_FALSE(DecodeURL(text)) << text;
  }
}

TEST(Base64URL, EmptyTextIsNoBytes) {
  auto got = DecodeURL("");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST(Base64URL, RoundTripOfEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  // The lengths are 0, 37, 74 and so on up to 222. As 37 leaves 1 when divided by three, they pass
  // through all three possible group endings.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    std::string bytes = all.substr(0, length);
    std::string text = EncodeURL(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    auto back = DecodeURL(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Base64URL, CanonicalReadsWhatEncodeWrites) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= 40; ++length) {
    // A sliding window gives the lengths different content. The last one covers bytes 200 to 239,
    // still within the 256 available.
    std::string bytes = all.substr(length * 5, length);
    auto back = DecodeCanonicalURL(EncodeURL(bytes));
    ASSERT_TRUE(back) << length << ": " << back.error().message;
    EXPECT_EQ(*back, bytes);
  }
}

// Allows one text per byte string, so equal bytes cannot arrive in two spellings. "f" fills six
// bits of "Z" and two of the next character, whose other four must be zero: "g" is 100000, but "h"
// is 100001 and is refused at byte 1.
TEST(Base64URL, CanonicalRefusesEveryOtherSpelling) {
  const FailCase cases[] = {
      {"+/8", "illegal base64 data at input byte 0"},  // standard alphabet
      {"-/8", "illegal base64 data at input byte 1"},
      {"-_8=", "illegal base64 data at input byte 3"},  // padding
      {"Zg==", "illegal base64 data at input byte 2"},
      {"Zh", "illegal base64 data at input byte 1"},   // "f" with an unused bit set
      {"Zm9", "illegal base64 data at input byte 2"},  // "fo" with an unused bit set
      {"-_9", "illegal base64 data at input byte 2"},
      {"Zm9v\nYg", "illegal base64 data at input byte 4"},  // a line end
      {"Zm9vY", "illegal base64 data at input byte 4"},     // a lone last character
      {"Zm 9", "illegal base64 data at input byte 2"},
  };
  for (const auto& c : cases) {
    auto got = DecodeCanonicalURL(c.text);
    ASSERT_FALSE(got) << c.text << " decoded to " << *got;
    EXPECT_EQ(got.error().message, c.message) << c.text;
  }
  // The same texts minus the faults decode.
  EXPECT_EQ(*DecodeCanonicalURL("-_8"), "\xfb\xff");
  EXPECT_EQ(*DecodeCanonicalURL("Zg"), "f");
  EXPECT_EQ(*DecodeCanonicalURL(""), "");
}

}  // namespace
