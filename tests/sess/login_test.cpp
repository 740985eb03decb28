/*
 * Drives LogIn, LogOut and SetRoles from inside a handler and compares two results: the session
 * record in the request context and the token in the Set-Cookie line. After a successful change
 * the two must agree, and one session cookie is left, not the earlier one plus a new one. Once the
 * response has started, both must stay as they were.
 */
#include "pkg/sess/login.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pkg/sess/config.hpp"
#include "tests/sess/exchange.hpp"

namespace {

using namespace std::chrono_literals;
using sesstest::PayloadOf;
using sesstest::Serve;
using sesstest::SessionCookies;

const std::string kSecret = "log-in-test-signing-key-0123456789abcdef";

class LogIn : public ::testing::Test {
 protected:
  // These settings are shared by the whole process, so they are set anew before each test.
  // Clearing the previous key leaves kSecret as the one key that tokens are checked with.
  void SetUp() override {
    sess::Secret = kSecret;
    sess::PreviousSecret.clear();
    sess::TokenName = "VornToken";
  }
};

struct RolesCase {
  const char* name;
  std::vector<std::string> given;
  std::vector<std::string> kept;
};

TEST_F(LogIn, ReplacesThePreparedCookieWithTheUsersToken) {
  // Everyone is appended at the end when it is absent and not repeated when present; the order of
  // the given roles stays. The comparison is case-sensitive, so {"everyone"} becomes {"everyone",
  // "Everyone"}.
  const RolesCase cases[] = {
      {"Everyone added", {"Admin"}, {"Admin", "Everyone"}},
      {"Everyone already there", {"Everyone", "Admin"}, {"Everyone", "Admin"}},
      {"no roles", {}, {"Everyone"}},
      {"case matters", {"everyone"}, {"everyone", "Everyone"}},
  };
  for (const RolesCase& c : cases) {
    sess::User ann{42, "Ann", c.given};
    auto out = Serve("theme=dark", [&](vorn::Req& req, vorn::Res res) {
      res.Cookie("theme", "light");  // another cookie of the handler stays
      // A failed ASSERT leaves the lambda and not the test, so the checks after Serve still run.
      ASSERT_TRUE(sess::LogIn(req, res, ann)) << c.name;
    });
    // One theme cookie and one session cookie; a third line would be the session cookie prepared
    // before the handler ran.
    ASSERT_EQ(out.set_cookies.size(), 2u) << c.name;
    auto session_cookies = SessionCookies(out.set_cookies);
    ASSERT_EQ(session_cookies.size(), 1u) << c.name;
    EXPECT_TRUE(out.set_cookies[0].starts_with("theme=light;")) << c.name;

    EXPECT_EQ(out.session.User_id, 42) << c.name;
    EXPECT_EQ(out.session.User_name, "Ann") << c.name;
    EXPECT_EQ(out.session.Roles, c.kept) << c.name;
    EXPECT_EQ(PayloadOf(session_cookies[0], kSecret), *encoding::Marshal(out.session)) << c.name;

    // The next request with that cookie is Ann's.
    auto next = Serve("VornToken=" + sesstest::TokenOf(session_cookies[0]));
    EXPECT_EQ(next.printed, "") << c.name;
    EXPECT_EQ(next.session.User_name, "Ann") << c.name;
    EXPECT_EQ(next.session.Roles, c.kept) << c.name;
  }
}

TEST_F(LogIn, LogOutLeavesOneGuestCookie) {
  auto ann = sesstest::UserToken(kSecret, 42, "Ann", R"(["Admin","Everyone"])",
                                 std::chrono::system_clock::now() + 1h);
  auto out = Serve("VornToken=" + ann, [](vorn::Req& req, vorn::Res res) {
    EXPECT_EQ(req.Ctx["Sess"].AsRecord<sess::Sess>()->User_name, "Ann");
    ASSERT_TRUE(sess::LogOut(req, res));
  });
  ASSERT_EQ(out.set_cookies.size(), 1u);
  EXPECT_EQ(out.session.User_id, 0);
  EXPECT_EQ(out.session.User_name, "Guest");
  EXPECT_EQ(out.session.Roles, (std::vector<std::string>{"Guest", "Everyone"}));
  EXPECT_EQ(PayloadOf(out.set_cookies[0], kSecret), *encoding::Marshal(out.session));
}

TEST_F(LogIn, SetRolesKeepsTheUserAndReissues) {
  auto bo = sesstest::UserToken(kSecret, 7, "Bo", R"(["Admin","Everyone"])",
                                std::chrono::system_clock::now() + 1h);
  auto out = Serve("VornToken=" + bo, [](vorn::Req& req, vorn::Res res) {
    // The given list replaces Admin instead of joining it, and Everyone is added as in LogIn.
    ASSERT_TRUE(sess::SetRoles(req, res, {"Reader"}));
  });
  ASSERT_EQ(out.set_cookies.size(), 1u);
  EXPECT_EQ(out.session.User_id, 7);
  EXPECT_EQ(out.session.User_name, "Bo");
  EXPECT_EQ(out.session.Roles, (std::vector<std::string>{"Reader", "Everyone"}));
  EXPECT_EQ(PayloadOf(out.set_cookies[0], kSecret), *encoding::Marshal(out.session));
}

TEST_F(LogIn, RefusedOnceTheResponseStarted) {
  auto out = Serve("", [](vorn::Req& req, vorn::Res res) {
    // Sending starts the response, after which a changed Set-Cookie header could no longer reach
    // the client.
    res.Send("already answering");
    auto logged_in = sess::LogIn(req, res, {1, "Ann", {"Admin"}});
    ASSERT_FALSE(logged_in);
    EXPECT_EQ(logged_in.error().message,
              "session: the response has started, its cookie cannot change");
    EXPECT_FALSE(sess::LogOut(req, res));
  });
  // The guest stays, in the context and in the one cookie that went out.
  EXPECT_EQ(out.session.User_name, "Guest");
  ASSERT_EQ(out.set_cookies.size(), 1u);
  EXPECT_NE(PayloadOf(out.set_cookies[0], kSecret).find(R"("User_name":"Guest")"),
            std::string::npos);
}

TEST_F(LogIn, WorksWithoutTheSessionMiddleware) {
  http::Request request;
  request.target = request.path = "/";
  request.pattern = "/{$}";
  http::ResponseRecorder w;
  vorn::Req req;
  req.Construct(request);
  vorn::Res res;
  res.Construct(w, request);
  // Ctx holds no session here, so SetRoles has to begin from a guest record, store it and set the
  // cookie itself.
  ASSERT_TRUE(sess::SetRoles(req, res, {"Editor"}));
  const sess::Sess* session = req.Ctx["Sess"].AsRecord<sess::Sess>();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->User_name, "Guest");
  EXPECT_EQ(session->Roles, (std::vector<std::string>{"Editor", "Everyone"}));
  EXPECT_EQ(w.header().Values("Set-Cookie").size(), 1u);
}

}  // namespace
