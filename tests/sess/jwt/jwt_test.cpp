#include "pkg/sess/jwt/jwt.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <chrono>

#include <string>

#include "pkg/logger/writer.hpp"
#include "pkg/sess/base64/base64url.hpp"

namespace {

using sess::jwt::Decode;
using sess::jwt::Encode;

// The HS256 example of RFC 7515 appendix A.1: its key, signing input and signature.
constexpr const char* kRfcKey =
    "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow";
constexpr const char* kRfcHeader = "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9";
constexpr const char* kRfcPayload =
    "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0"
    "cnVlfQ";
constexpr const char* kRfcSignature = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

const std::string kKey = "a key of at least thirty-two bytes, for tests";
const std::string kPayload = R"({"User_id":7,"User_name":"Ann"})";

std::string RfcKey() {
  return *sess::base64::DecodeURL(kRfcKey);
}

// Runs Decode and returns what it printed on standard output.
std::string DecodePrinting(const std::string& token, const std::string& key,
                           errors::Result<std::string>& result) {
  testing::internal::CaptureStdout();
  result = Decode(token, key);
  logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
  return testing::internal::GetCapturedStdout();
}

TEST(Jwt, RfcExampleVerifies) {
  std::string token = std::string(kRfcHeader) + "." + kRfcPayload + "." + kRfcSignature;
  auto payload = Decode(token, RfcKey());
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_EQ(*payload,
            "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}");
  // A one-byte change of the key breaks it.
  std::string other = RfcKey();
  other[0] ^= 1;
  auto refused = Decode(token, other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "signature don't match");
}

TEST(Jwt, EncodeLayout) {
  auto token = Encode(kPayload, kKey);
  ASSERT_TRUE(token);
  std::size_t first = token->find('.');
  std::size_t second = token->find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token->find('.', second + 1), std::string::npos);
  EXPECT_EQ(*sess::base64::DecodeURL(token->substr(0, first)), R"({"alg":"HS256","typ":"JWT"})");
  EXPECT_EQ(token->substr(0, first), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");
  EXPECT_EQ(*sess::base64::DecodeURL(token->substr(first + 1, second - first - 1)), kPayload);
  EXPECT_EQ(token->size() - second - 1, 43u);
  EXPECT_EQ(token->find('='), std::string::npos);
}

TEST(Jwt, RoundTripsAnyBytes) {
  const std::string payloads[] = {"", "{}", std::string("\0\xff\x80 bytes", 9), kPayload,
                                  std::string(1000, 'x')};
  for (const std::string& payload : payloads) {
    for (const std::string& key : {kKey, std::string()}) {
      auto token = Encode(payload, key);
      ASSERT_TRUE(token);
      auto back = Decode(*token, key);
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(*back, payload);
    }
    auto foreign = Decode(*Encode(payload, kKey), "another key");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message, "signature don't match");
  }
}

TEST(Jwt, FourthSegmentIsIgnored) {
  std::string token = *Encode(kPayload, kKey);
  auto payload = Decode(token + ".anything.at.all", kKey);
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_EQ(*payload, kPayload);
}

TEST(Jwt, TamperingWithHeaderOrPayloadBreaksTheSignature) {
  std::string token = *Encode(kPayload, kKey);
  std::size_t signature_start = token.rfind('.');
  for (std::size_t i = 0; i < signature_start; ++i) {
    if (token[i] == '.') continue;
    std::string changed = token;
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    errors::Result<std::string> result;
    std::string printed = DecodePrinting(changed, kKey, result);
    ASSERT_FALSE(result) << "position " << i;
    EXPECT_EQ(result.error().message, "signature don't match") << "position " << i;
    EXPECT_EQ(printed, "") << "position " << i;
  }
}

TEST(Jwt, TamperedSignatureSegmentFails) {
  std::string token = *Encode(kPayload, kKey);
  std::string changed = token;
  char& last = changed[changed.size() - 5];
  last = last == 'A' ? 'B' : 'A';
  auto result = Decode(changed, kKey);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "signature don't match");
}

struct RejectCase {
  const char* name;
  std::string token;
  std::string message;  // empty: any message
  std::string printed;
};

TEST(Jwt, Rejections) {
  std::string good = *Encode(kPayload, kKey);
  std::string head_and_payload = good.substr(0, good.rfind('.'));
  const RejectCase cases[] = {
      {"empty token", "", "", ""},
      {"one dot", "abc.def", "", ""},
      {"no dot", "abcdef", "", ""},
      {"empty signature segment", head_and_payload + ".", "signature don't match", ""},
      {"only dots", "..", "signature don't match", ""},
      {"star in signature", head_and_payload + ".ab*d", "illegal base64 data at input byte 2",
       "ERROR: illegal base64 data at input byte 2"},
      {"signature of length 1 mod 4", head_and_payload + ".abcde",
       "illegal base64 data at input byte 4", "ERROR: illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    errors::Result<std::string> result;
    std::string printed = DecodePrinting(c.token, kKey, result);
    ASSERT_FALSE(result) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message) << c.name;
    }
    EXPECT_EQ(printed, c.printed) << c.name;
  }
}

// Signs any signing input the way the codec does, so tests can build tokens Encode never makes.
std::string SignedToken(const std::string& signing_input, const std::string& key) {
  unsigned char mac[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac,
       &length);
  return signing_input + "." +
         sess::base64::EncodeURL(std::string_view(reinterpret_cast<char*>(mac), length));
}

TEST(Jwt, BadPayloadSegmentIsDecodedOnlyAfterTheSignatureMatched) {
  std::string header = sess::base64::EncodeURL(R"({"alg":"HS256","typ":"JWT"})");
  std::string token = SignedToken(header + ".a*b", kKey);
  errors::Result<std::string> result;
  std::string printed = DecodePrinting(token, kKey, result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "illegal base64 data at input byte 1");
  EXPECT_EQ(printed, "ERROR: illegal base64 data at input byte 1");

  // The same payload segment with a wrong key: the signature fails first, nothing is printed.
  printed = DecodePrinting(token, "another key", result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "signature don't match");
  EXPECT_EQ(printed, "");
}

TEST(Jwt, HeaderIsNotInspected) {
  std::string payload = sess::base64::EncodeURL(kPayload);
  for (std::string header :
       {std::string("*not base64*"), sess::base64::EncodeURL(R"({"alg":"none"})"), std::string()}) {
    auto result = Decode(SignedToken(header + "." + payload, kKey), kKey);
    ASSERT_TRUE(result) << header << ": " << result.error().message;
    EXPECT_EQ(*result, kPayload);
  }
}

}  // namespace
