#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/sess/restore.hpp"
#include "pkg/sess/session.hpp"

namespace store {

// Someone who may log in.
struct Account {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> roles;
};

// The application's users, in memory: ann (Admin) and bo. Their passwords come from
// NOTES_ANN_PASSWORD and NOTES_BO_PASSWORD (see the README for the values used without them)
// and are kept only as salted PBKDF2 hashes. Beside each user, the moment their sessions ended
// last: a token issued before it no longer counts, whoever holds a copy.
class Users {
 public:
  // Reads the passwords; call once during start-up.
  void Load();

  // The account whose name and password these are. As slow for an unknown name as for a wrong
  // password, so that the time taken does not tell which names exist.
  std::optional<Account> Check(std::string_view name, std::string_view password) const;

  std::optional<Account> Find(std::int64_t id) const;

  // Every token of the user issued up to now stops counting (their log out).
  void EndSessions(std::int64_t id);

  // The restore check: a token of a user who no longer exists, or issued before their
  // sessions ended, is revoked; otherwise the roles are the table's, so a change of roles
  // counts from the next request.
  sess::Verdict CheckRestored(sess::Sess& restored) const;

 private:
  struct Entry {
    Account account;
    std::string salt;
    std::string hash;
  };

  std::vector<Entry> entries_;  // written by Load only, before serving
  mutable std::shared_mutex mutex_;
  std::map<std::int64_t, std::chrono::system_clock::time_point> ended_;
};

Users& TheUsers();

}  // namespace store
