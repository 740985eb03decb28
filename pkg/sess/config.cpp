#include "pkg/sess/config.hpp"

#include <openssl/rand.h>

namespace sess {

errors::Result<SecretSource> UseSecret(const char* configured, std::string_view variable) {
  if (configured != nullptr) {
    std::string_view value(configured);
    if (value.size() < kMinSecretLength) {
      return errors::Fail(std::string(variable) + " must hold at least " +
                          std::to_string(kMinSecretLength) + " bytes, it holds " +
                          std::to_string(value.size()));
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

}  // namespace sess
