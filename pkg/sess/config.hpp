#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace sess {

// Session settings. Set during start-up, before the server starts; only read afterwards.

// The name of the session cookie.
inline std::string TokenName = "VornToken";

// The key session tokens are signed and verified with (its bytes are the HMAC key). There is
// no built-in value: the application supplies one (see UseSecret).
inline std::string Secret;

// A key that tokens are still verified with, but never signed with: the key that Secret
// replaced, kept while the tokens it signed are still about. Empty: none. A token it verifies
// is restored like any other and re-issued, signed with Secret.
inline std::string PreviousSecret;

// How long a session lasts: every token issued carries the issue time plus this span, and a
// token whose instant has passed is served as a guest.
inline std::chrono::seconds Expires = std::chrono::hours(24);

// The shortest signing key accepted: 32 bytes, the size of the HMAC-SHA-256 output.
inline constexpr std::size_t kMinSecretLength = 32;

// Where the key came from, for the start-up message.
enum class SecretSource { kGiven, kRandom };

// Sets Secret from a configured value: the value itself when it holds at least
// kMinSecretLength bytes, a failure (naming the variable and the minimum, never the value)
// when it is shorter, and 32 random bytes when there is no value (configured == nullptr).
errors::Result<SecretSource> UseSecret(const char* configured, std::string_view variable);

// Sets PreviousSecret from a configured value under the same length rule as UseSecret; no
// value (configured == nullptr) leaves no previous key. A short value fails, naming the
// variable, and leaves PreviousSecret unchanged.
errors::Result<> UsePreviousSecret(const char* configured, std::string_view variable);

}  // namespace sess
