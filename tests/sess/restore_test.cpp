/*
 * Tests the hook that SetRestoreCheck installs, which is called with a session read from a token
 * and may edit or revoke it. Each test installs a lambda and sends requests through Serve. Edits
 * must show up in both the context record and the reissued cookie, a revoked session must turn
 * into a guest, and requests without a usable token must not reach the hook.
 */
#include "pkg/sess/restore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pkg/sess/config.hpp"
#include "pkg/sess/session.hpp"
#include "tests/sess/exchange.hpp"

namespace {

using namespace std::chrono_literals;
using sesstest::PayloadOf;
using sesstest::Serve;

const std::string kSecret = "restore-check-test-signing-key-0123456789";

class RestoreCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    sess::Secret = kSecret;
    sess::PreviousSecret.clear();
    sess::TokenName = "VornToken";
  }
  // The check is process-wide and one test's lambda holds a reference to a local vector, so it
  // must not outlive its test.
  void TearDown() override { sess::SetRestoreCheck({}); }

  static std::string AnnCookie(std::chrono::system_clock::time_point expires) {
    return "VornToken=" +
           sesstest::UserToken(kSecret, 42, "Ann", R"(["Admin","Everyone"])", expires);
  }
};

TEST_F(RestoreCheck, ReplacesRolesAndTheReissuedTokenCarriesThem) {
  sess::SetRestoreCheck([](sess::Sess& restored) {
    if (restored.User_id == 42) restored.Roles = {"Reader", "Everyone"};
    return sess::Verdict::kKeep;
  });
  auto out = Serve(AnnCookie(std::chrono::system_clock::now() + 1h));
  EXPECT_EQ(out.printed, "");
  EXPECT_EQ(out.session.User_name, "Ann");
  EXPECT_EQ(out.session.Roles, (std::vector<std::string>{"Reader", "Everyone"}));
  ASSERT_EQ(out.set_cookies.size(), 1u);
  EXPECT_EQ(PayloadOf(out.set_cookies[0], kSecret), *encoding::Marshal(out.session));
}

TEST_F(RestoreCheck, RevokedTokenIsAGuest) {
  // Ann logged out everywhere 10 minutes ago: tokens issued before that no longer count.
  const auto valid_after = std::chrono::system_clock::now() - 10min;
  sess::SetRestoreCheck([valid_after](sess::Sess& restored) {
    return restored.IssuedAt() < valid_after ? sess::Verdict::kRevoke : sess::Verdict::kKeep;
  });
  struct Case {
    const char* name;
    std::chrono::system_clock::duration issued_ago;
    bool kept;
  };
  const Case cases[] = {
      {"issued before the log out", 20min, false},
      {"issued after it", 5min, true},
  };
  for (const Case& c : cases) {
    // AnnCookie takes an expiry, so the age is expressed through it: a token issued 20 minutes ago
    // expires one session span after that moment. That is before valid_after, 10 minutes ago,
    // while 5 minutes is after it. The span must exceed 20 minutes, or the first token would be
    // expired instead of revoked.
    auto expires = std::chrono::system_clock::now() - c.issued_ago + sess::Expires;
    auto out = Serve(AnnCookie(expires));
    EXPECT_EQ(out.printed, c.kept ? "" : "session revoked\n") << c.name;
    EXPECT_EQ(out.session.User_name, c.kept ? "Ann" : "Guest") << c.name;
    ASSERT_EQ(out.set_cookies.size(), 1u) << c.name;
    EXPECT_EQ(PayloadOf(out.set_cookies[0], kSecret), *encoding::Marshal(out.session)) << c.name;
  }
}

TEST_F(RestoreCheck, SeesTheRestoredTokenOnly) {
  std::vector<std::string> seen;
  sess::SetRestoreCheck([&seen](sess::Sess& restored) {
    // The expiry recorded is the token's own, so the check runs before the session gets a fresh
    // one.
    seen.push_back(restored.User_name + " " + *encoding::FormatRFC3339(restored.Expires));
    return sess::Verdict::kKeep;
  });
  auto expires = std::chrono::system_clock::now() + 1h;
  Serve(AnnCookie(expires));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Ann " + *encoding::FormatRFC3339(tmpl::Instant::Local(expires)));

  // No token, a bad token, an expired one: nothing restored, nothing to check.
  seen.clear();
  Serve("");
  Serve("VornToken=garbage");
  Serve(AnnCookie(std::chrono::system_clock::now() - 1s));
  // Correctly signed, but an array cannot be read as a session, so this too stops before the
  // check.
  Serve("VornToken=" + *sess::jwt::Encode("[1]", kSecret));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
