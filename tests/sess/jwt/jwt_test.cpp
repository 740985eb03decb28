/*
 * Checks the token codec from both ends: what Encode makes must decode to the same bytes, and
 * altered or hand-built tokens must be refused with a particular message. Decode has to settle the
 * signature before it judges the header or decodes the payload. To reach those later steps,
 * SignedToken signs arbitrary text with OpenSSL's HMAC, so the signature matches while the rest is
 * wrong. DecodePrinting also captures standard output, because some refusals print an error line
 * and others must stay silent.
 */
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

// The key is published as base64url text, while HMAC needs the raw bytes behind it. The result is
// dereferenced unchecked, so the constant must stay decodable.
std::string RfcKey() {
  return *sess::base64::DecodeURL(kRfcKey);
}

// Runs Decode and returns what it printed on standard output.
std::string DecodePrinting(const std::string& token, const std::string& key,
                           errors::Result<std::string>& result) {
  // Capturing starts before Decode and ends after the drain; reading the capture earlier could
  // miss a line that the logger's thread has not written yet.
  testing::internal::CaptureStdout();
  result = Decode(token, key);
  logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
  return testing::internal::GetCapturedStdout();
}

TEST(Jwt, RfcExampleVerifies) {
  std::string token = std::string(kRfcHeader) + "." + kRfcPayload + "." + kRfcSignature;
  auto payload = Decode(token, RfcKey());
  ASSERT_TRUE(payload) << payload.error().message;
  // The carriage returns and spaces must come back as they were signed, which shows that Decode
  // returns the payload bytes and does not rewrite the JSON.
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
  // With no dot at all, first is npos and first + 1 wraps to 0, so the second search gives npos
  // too; this one check covers both missing dots.
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token->find('.', second + 1), std::string::npos);
  EXPECT_EQ(*sess::base64::DecodeURL(token->substr(0, first)), R"({"alg":"HS256","typ":"JWT"})");
  // Pins the exact text, so member order and the lack of spaces are part of the layout: 27 bytes
  // of JSON become 36 characters.
  EXPECT_EQ(token->substr(0, first), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");
  EXPECT_EQ(*sess::base64::DecodeURL(token->substr(first + 1, second - first - 1)), kPayload);
  // The 32 signature bytes are 256 bits; 42 characters hold 252 and a 43rd holds the last 4,
  // leaving two of its bits unused.
  EXPECT_EQ(token->size() - second - 1, 43u);
  EXPECT_EQ(token->find('='), std::string::npos);
}

TEST(Jwt, RoundTripsAnyBytes) {
  // The length 9 is given because a plain C string would end at the leading zero byte: three raw
  // bytes plus the six of " bytes".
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

TEST(Jwt, TamperingWithHeaderOrPayloadBreaksTheSignature) {
  std::string token = *Encode(kPayload, kKey);
  std::size_t signature_start = token.rfind('.');
  for (std::size_t i = 0; i < signature_start; ++i) {
    // Replacing the dot would change the number of segments and so lead to a different kind of
    // refusal than the one checked here.
    if (token[i] == '.') continue;
    std::string changed = token;
    // The new character differs from the old one in either case, an 'A' becoming 'B' and anything
    // else 'A', and it stays in the base64url alphabet.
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
  // The fifth character from the end is used because the last one has two unused bits; here all
  // six bits belong to the signature bytes, so the change surely alters them.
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
  // Compared even when empty, which then means that Decode must print nothing.
  std::string printed;
};

TEST(Jwt, Rejections) {
  std::string good = *Encode(kPayload, kKey);
  std::string head_and_payload = good.substr(0, good.rfind('.'));
  // The byte positions count from the start of the signature segment: the star in ab*d is at 2,
  // the lone fifth character of abcde at 4, and the padding after 43 good characters at 43.
  // Undecodable signatures print an error line, while a mismatch or a fourth segment does not.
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
      {"padded signature", good + "=", "illegal base64 data at input byte 43",
       "ERROR: illegal base64 data at input byte 43"},
      {"fourth segment", good + ".x", "token contains an invalid number of segments", ""},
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
  // HMAC writes the whole digest here, 32 bytes for SHA-256, so a longer hash would need a larger
  // buffer.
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
  // The header is a good one, so the star at index 1 of the payload segment is the one thing left
  // to complain about.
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

// A token whose signature segment is re-spelled: the same 32 bytes, or other bits nobody reads.
std::string WithSignature(const std::string& token, const std::string& signature) {
  return token.substr(0, token.rfind('.') + 1) + signature;
}

// The signature text with its last character changed so that the two unused bits are set.
std::string FlippedUnusedBits(std::string signature) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  char& last = signature.back();
  last = alphabet[alphabet.find(last) ^ 3];
  return signature;
}

std::string StandardAlphabet(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  return text;
}

// Every spelling here but the first carries a signature the key holder made (or the bytes of
// one); all must be refused, so that a token has exactly one accepted form.
TEST(Jwt, OnlyTheCanonicalSpellingIsAccepted) {
  using sess::base64::EncodeURL;
  const std::string payload = EncodeURL(kPayload);
  // Tokens from this helper have a matching signature and a good payload, so the header alone
  // decides whether they are accepted.
  auto signed_with_header = [&](const std::string& header_json) {
    return SignedToken(EncodeURL(header_json) + "." + payload, kKey);
  };
  // A payload whose signature needs "-" or "_", so that the standard alphabet changes it.
  std::string alphabet_token;
  // Appends 0, 1, 2 and so on to the payload until the signature contains one of the two
  // characters. About three signatures in four do, so the loop ends soon; without it the respelled
  // token could equal the original and be accepted.
  for (int i = 0; alphabet_token.empty(); ++i) {
    std::string token = *Encode(kPayload + std::to_string(i), kKey);
    std::string signature = token.substr(token.rfind('.') + 1);
    if (signature.find_first_of("-_") != std::string::npos) alphabet_token = token;
  }
  const std::string good = *Encode(kPayload, kKey);
  const std::string signature = good.substr(good.rfind('.') + 1);
  const std::string alphabet_signature = alphabet_token.substr(alphabet_token.rfind('.') + 1);

  struct Case {
    const char* name;
    std::string token;
    bool accepted;
  };
  // The accepted headers differ in member order, spacing and an absent typ, so a header is judged
  // by its members and not by its text. The two-byte payload ab leaves two unused bits, which lets
  // its padded form YWI= and its altered form YWL be tested.
  const Case cases[] = {
      {"as Encode writes it", good, true},
      {"alg and typ in the other order", signed_with_header(R"({"typ":"JWT","alg":"HS256"})"),
       true},
      {"alg alone", signed_with_header(R"({"alg":"HS256"})"), true},
      {"white space between members", signed_with_header("{ \"alg\" : \"HS256\"\r\n}"), true},
      {"HS512 header", signed_with_header(R"({"alg":"HS512","typ":"JWT"})"), false},
      {"alg none", signed_with_header(R"({"alg":"none"})"), false},
      {"RS256 with kid", signed_with_header(R"({"alg":"RS256","kid":"k1"})"), false},
      {"HS256 with kid", signed_with_header(R"({"alg":"HS256","kid":"k1"})"), false},
      {"HS256 with jku", signed_with_header(R"({"alg":"HS256","jku":"https://x.test/k"})"), false},
      {"HS256 with crit", signed_with_header(R"({"alg":"HS256","crit":["exp"]})"), false},
      {"typ other than JWT", signed_with_header(R"({"alg":"HS256","typ":"jwt"})"), false},
      {"alg twice", signed_with_header(R"({"alg":"HS256","alg":"HS256"})"), false},
      {"alg not a string", signed_with_header(R"({"alg":256})"), false},
      {"no alg", signed_with_header(R"({"typ":"JWT"})"), false},
      {"header not JSON", signed_with_header("HS256"), false},
      {"header an array", signed_with_header(R"(["alg","HS256"])"), false},
      {"text after the header object", signed_with_header(R"({"alg":"HS256"}x)"), false},
      {"empty header", SignedToken("." + payload, kKey), false},
      {"header not base64url", SignedToken("*hdr*." + payload, kKey), false},
      {"padded signature", WithSignature(good, signature + "="), false},
      {"standard alphabet in the signature",
       WithSignature(alphabet_token, StandardAlphabet(alphabet_signature)), false},
      {"unused signature bits set", WithSignature(good, FlippedUnusedBits(signature)), false},
      {"padded payload",
       SignedToken(EncodeURL(R"({"alg":"HS256","typ":"JWT"})") + "." + EncodeURL("ab") + "=", kKey),
       false},
      {"unused payload bits set",
       SignedToken(
           EncodeURL(R"({"alg":"HS256","typ":"JWT"})") + "." + FlippedUnusedBits(EncodeURL("ab")),
           kKey),
       false},
      {"fourth segment", good + ".anything", false},
      {"empty fourth segment", good + ".", false},
  };
  for (const Case& c : cases) {
    errors::Result<std::string> result;
    DecodePrinting(c.token, kKey, result);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name;
  }
  ASSERT_TRUE(Decode(alphabet_token, kKey)) << "the alphabet case starts from a good token";
}

TEST(Jwt, HeaderIsReadOnlyAfterTheSignatureMatched) {
  std::string token = SignedToken(
      sess::base64::EncodeURL(R"({"alg":"HS512"})") + "." + sess::base64::EncodeURL(kPayload),
      kKey);
  auto refused = Decode(token, kKey);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "token header is not an HS256 header");
  auto foreign = Decode(token, "another key");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "signature don't match");
}

TEST(Jwt, AnyOfSeveralKeys) {
  const std::string current = "the current key, thirty-two bytes long";
  const std::string previous = "the previous key, thirty-two bytes long";
  // The views do not own the keys, so current and previous must outlive both arrays.
  const std::string_view both[] = {current, previous};
  const std::string_view only_current[] = {current};
  for (const std::string& signer : {current, previous}) {
    auto payload = Decode(*Encode(kPayload, signer), both);
    ASSERT_TRUE(payload) << payload.error().message;
    EXPECT_EQ(*payload, kPayload);
  }
  auto retired = Decode(*Encode(kPayload, previous), only_current);
  ASSERT_FALSE(retired);
  EXPECT_EQ(retired.error().message, "signature don't match");
  EXPECT_FALSE(Decode(*Encode(kPayload, kKey), both));
}

}  // namespace
