/*
 * Checks log ins against an in-memory table of salted password hashes, and judges restored
 * sessions against that same table. Load has to finish before requests arrive, because Check and
 * Find read entries_ without a lock. The mutex guards only ended_, which EndSessions writes and
 * CheckRestored reads.
 */
#include "app/store/users.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <mutex>

#include "pkg/logger/fatal.hpp"

namespace store {

namespace {

// PBKDF2-HMAC-SHA-256: slow enough to make guessing from a stolen table expensive, quick
// enough for a log in.
constexpr int kIterations = 100'000;
constexpr std::size_t kHashLength = 32;

std::string Hash(std::string_view password, std::string_view salt) {
  std::string out(kHashLength, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    logger::Fatal("notes: cannot hash a password");
  }
  return out;
}

std::string Salt() {
  std::string salt(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) !=
      1) {
    logger::Fatal("notes: cannot draw a salt");
  }
  return salt;
}

std::string Setting(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : otherwise;
}

}  // namespace

void Users::Load() {
  struct Seed {
    Account account;
    std::string password;
  };
  const Seed seeds[] = {
      {{1, "ann", {"Admin", "User"}}, Setting("NOTES_ANN_PASSWORD", "ann-admin-pass")},
      {{2, "bo", {"User"}}, Setting("NOTES_BO_PASSWORD", "bo-user-pass")},
  };
  // A repeated Load replaces the table instead of adding every account twice.
  entries_.clear();
  for (const Seed& seed : seeds) {
    // Each entry draws its own salt, so two users with the same password still get different
    // hashes.
    std::string salt = Salt();
    std::string hash = Hash(seed.password, salt);
    entries_.push_back({seed.account, std::move(salt), std::move(hash)});
  }
}

std::optional<Account> Users::Check(std::string_view name, std::string_view password) const {
  static const std::string kNoSalt(16, '\0');
  const Entry* found = nullptr;
  for (const Entry& entry : entries_) {
    if (entry.account.name == name) found = &entry;
  }
  std::string hash = Hash(password, found != nullptr ? found->salt : kNoSalt);
  // The null test must come first, since the comparison reads found. CRYPTO_memcmp takes the same
  // time wherever the first differing byte is.
  if (found == nullptr || CRYPTO_memcmp(hash.data(), found->hash.data(), kHashLength) != 0) {
    return std::nullopt;
  }
  return found->account;
}

std::optional<Account> Users::Find(std::int64_t id) const {
  for (const Entry& entry : entries_) {
    if (entry.account.id == id) return entry.account;
  }
  return std::nullopt;
}

void Users::EndSessions(std::int64_t id) {
  std::unique_lock lock(mutex_);
  // Only the latest moment is kept for each user; it overwrites an earlier one.
  ended_[id] = std::chrono::system_clock::now();
}

sess::Verdict Users::CheckRestored(sess::Sess& restored) const {
  if (restored.User_id == 0) return sess::Verdict::kKeep;  // a guest's token
  std::optional<Account> account = Find(restored.User_id);
  if (!account) return sess::Verdict::kRevoke;
  {
    std::shared_lock lock(mutex_);
    auto ended = ended_.find(restored.User_id);
    // The comparison includes equality: a token issued at the very instant the sessions ended is
    // revoked as well.
    if (ended != ended_.end() && restored.IssuedAt() <= ended->second) {
      return sess::Verdict::kRevoke;
    }
  }
  // Assigning before appending drops whatever roles the token carried, so "Everyone" is not piled
  // up over repeated restores. For bo the result is "User", "Everyone".
  restored.Roles = account->roles;
  restored.Roles.emplace_back("Everyone");
  return sess::Verdict::kKeep;
}

Users& TheUsers() {
  static Users users;
  return users;
}

}  // namespace store
