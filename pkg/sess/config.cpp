/*
 * Sets the signing key and the previous key from configured C strings, so a length counts the
 * bytes before the first NUL. Each setter assigns only after its checks pass, so a failure leaves
 * the old key in place.
 */
#include "pkg/sess/config.hpp"

#include <openssl/rand.h>

namespace sess {

namespace {

// The message names the variable and the sizes, never the value.
errors::Result<> CheckLength(std::string_view value, std::string_view variable) {
  if (value.size() >= kMinSecretLength) return {};
  return errors::Fail(std::string(variable) + " must hold at least " +
                      std::to_string(kMinSecretLength) + " bytes, it holds " +
                      std::to_string(value.size()));
}

}  // namespace

errors::Result<SecretSource> UseSecret(const char* configured, std::string_view variable) {
  // Only null means unset: an empty string has length 0 and fails the length check instead of
  // drawing a random key.
  if (configured != nullptr) {
    std::string_view value(configured);
    if (auto checked = CheckLength(value, variable); !checked) {
      return std::unexpected(checked.error());
    }
    Secret.assign(value);
    return SecretSource::kGiven;
  }
  std::string key(kMinSecretLength, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
    return errors::Fail("cannot draw a random session key");
  }
  Secret = std::move(key);
  return SecretSource::kRandom;
}

errors::Result<> UsePreviousSecret(const char* configured, std::string_view variable) {
  if (configured == nullptr) {
    // An empty previous key is what makes session verification try Secret alone.
    PreviousSecret.clear();
    return {};
  }
  std::string_view value(configured);
  if (auto checked = CheckLength(value, variable); !checked) return checked;
  PreviousSecret.assign(value);
  return {};
}

}  // namespace sess
