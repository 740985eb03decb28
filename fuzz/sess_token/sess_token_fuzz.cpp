// The session token codec: base64url reading and HS256 token checking. Properties: nothing
// crashes; whatever DecodeURL accepts encodes and decodes back to the same bytes, and any
// bytes encoded decode back unchanged; the canonical reader accepts only what EncodeURL writes;
// a token signed with a key decodes to its payload with that key only; a token whose signed
// part is changed never decodes; a token that Decode accepts fails under another key and is
// spelled exactly as a token is written (three segments, each canonical).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <string_view>

#include "pkg/sess/base64/base64url.hpp"
#include "pkg/sess/jwt/jwt.hpp"

namespace {

constexpr std::string_view kKey = "fuzzing-session-key-0123456789abcdef";
constexpr std::string_view kOtherKey = "fuzzing-session-key-0123456789abcdeF";

// A failed property names its line, so a crash report says which property broke.
void Check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "property failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

void CheckBase64(std::string_view input) {
  auto decoded = sess::base64::DecodeURL(input);
  if (decoded) {
    Check(decoded->size() <= input.size());
    auto again = sess::base64::DecodeURL(sess::base64::EncodeURL(*decoded));
    Check(again && *again == *decoded);
  } else {
    Check(decoded.error().message.starts_with("illegal base64 data at input byte "));
  }
  auto canonical = sess::base64::DecodeCanonicalURL(input);
  if (canonical) {
    Check(sess::base64::EncodeURL(*canonical) == input);
    Check(decoded && *decoded == *canonical);
  }
  std::string encoded = sess::base64::EncodeURL(input);
  Check(encoded.find_first_of("+/=") == std::string::npos);
  auto back = sess::base64::DecodeURL(encoded);
  Check(back && *back == input);
}

// Each of the three segments of an accepted token reads back to itself.
void CheckCanonicalSpelling(std::string_view token) {
  size_t first = token.find('.');
  size_t second = token.find('.', first + 1);
  Check(first != std::string_view::npos && second != std::string_view::npos);
  Check(token.find('.', second + 1) == std::string_view::npos);
  for (std::string_view segment :
       {token.substr(0, first), token.substr(first + 1, second - first - 1),
        token.substr(second + 1)}) {
    auto bytes = sess::base64::DecodeCanonicalURL(segment);
    Check(bytes && sess::base64::EncodeURL(*bytes) == segment);
  }
}

void CheckToken(std::string_view input) {
  auto decoded = sess::jwt::Decode(input, kKey);
  if (decoded) {
    Check(!sess::jwt::Decode(input, kOtherKey));
    CheckCanonicalSpelling(input);
  }

  auto token = sess::jwt::Encode(input, kKey);
  Check(token.has_value());
  auto payload = sess::jwt::Decode(*token, kKey);
  Check(payload && *payload == input);
  Check(!sess::jwt::Decode(*token, kOtherKey));

  // Change one byte of the signed part (header or payload), chosen by the input.
  size_t signed_length = token->rfind('.');
  size_t at = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % signed_length;
  std::string changed = *token;
  changed[at] = changed[at] == 'A' ? 'B' : 'A';
  Check(!sess::jwt::Decode(changed, kKey));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Decode prints its base64 failures on standard output; keep the fuzzer's console quiet.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckBase64(input);
  CheckToken(input);
  return 0;
}
