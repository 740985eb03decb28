/*
 * Checks which sessions may reach which routes once roles are attached to them. A test installs
 * the middleware it needs, registers routes through Handler and sends GET requests through Serve,
 * with a signed session cookie or as a guest. The status shows the decision, and ran_ shows
 * whether the handler really ran. Router, middleware and permissions are process-wide, so the
 * fixture resets them for every test.
 */
#include "pkg/sec/secure.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <vector>

#include "pkg/http/recorder.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/router.hpp"

namespace {

// Serves both as sess::Secret and as the key that signs the cookies in Serve; with two different
// keys the payloads would not verify.
const std::string kSecret = "permissions-test-key-of-32-bytes-or-more";

class Permissions : public ::testing::Test {
 protected:
  // Leaves the middleware list empty, so that a test can also run the permission check without
  // sessions.
  void SetUp() override {
    sess::Secret = kSecret;
    vorn::InitRouter();
    vorn::ResetMiddlewareForTesting();
    sec::ResetPermissionsForTesting();
  }
  void TearDown() override {
    vorn::ResetMiddlewareForTesting();
    sec::ResetPermissionsForTesting();
  }

  // The order matters: the permission check needs the session that the first stage stores.
  void UseSessions() {
    vorn::AddMiddleware(sess::Middleware);
    vorn::AddMiddleware(sec::Middleware);
  }

  void Handler(const std::string& pattern, std::vector<std::string> roles) {
    // The pattern is captured by value, because the parameter is gone by the time a request runs
    // the handler.
    sec::Route(pattern, std::move(roles), [this, pattern](vorn::Req&, vorn::Res res) {
      ran_.push_back(pattern);
      res.Send("page");
    });
  }

  http::ResponseRecorder Serve(const std::string& target, const std::string& payload = "") {
    http::Request request;
    request.method = "GET";
    request.target = request.path = target;
    request.host = "localhost";
    // An empty payload means no cookie at all, which makes the request a guest's. A session
    // without roles needs a payload that says so, such as {"Roles":[]}.
    if (!payload.empty()) {
      request.header.Add("Cookie", "VornToken=" + *sess::jwt::Encode(payload, kSecret));
    }
    http::ResponseRecorder w;
    testing::internal::CaptureStdout();
    vorn::Router().ServeHTTP(w, request);
    logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
    testing::internal::GetCapturedStdout();
    return w;
  }

  std::vector<std::string> ran_;
};

TEST_F(Permissions, GuestReachesAnEveryoneRoute) {
  UseSessions();
  Handler("/{$}", {"Everyone"});
  auto w = Serve("/");
  EXPECT_EQ(w.Code(), 200);
  EXPECT_EQ(w.Body(), "page");
  EXPECT_EQ(ran_, std::vector<std::string>{"/{$}"});
}

// Admin does not include Everyone, so this session is refused. The session stage has already run
// by then, which is why the 403 still carries a cookie.
TEST_F(Permissions, AdminOnlySessionIsRefusedWithTheCookieStillReissued) {
  UseSessions();
  Handler("/{$}", {"Everyone"});
  auto w = Serve("/", R"({"User_name":"Ann","Roles":["Admin"]})");
  EXPECT_EQ(w.Code(), 403);
  EXPECT_EQ(w.Body(), "No Access");
  EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(ran_.empty());
  auto cookies = w.SentHeader().Values("Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].substr(0, 10), "VornToken=");
}

struct RoleCase {
  const char* name;
  std::vector<std::string> route_roles;
  std::string payload;  // empty: no cookie, a guest
  bool allowed;
};

// A route with roles admits a session that holds at least one of them, spelled exactly alike; an
// empty list admits anyone. A guest passes for "Guest" as well as "Everyone", whereas a session
// whose roles are empty or null passes for neither.
TEST_F(Permissions, RoleMatching) {
  UseSessions();
  const RoleCase cases[] = {
      {"no roles: open to a guest", {}, "", true},
      {"no roles: open to a roleless session", {}, R"({"Roles":[]})", true},
      {"any one role is enough", {"Admin", "Editor"}, R"({"Roles":["Reader","Editor"]})", true},
      {"case matters", {"everyone"}, "", false},
      {"no trimming", {"Everyone "}, "", false},
      {"guest role", {"Guest"}, "", true},
      {"roleless session refused", {"Everyone"}, R"({"Roles":null})", false},
      {"admin route refuses a guest", {"Admin"}, "", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // All cases share one router, so each gets a pattern of its own: "/case0/{$}", "/case1/{$}"
    // and so on.
    std::string pattern = "/case" + std::to_string(i++) + "/{$}";
    Handler(pattern, c.route_roles);
    ran_.clear();
    // Cuts the three characters "{$}" to turn the pattern into the path it matches: "/case0/{$}"
    // is requested as "/case0/".
    auto w = Serve(pattern.substr(0, pattern.size() - 3), c.payload);
    EXPECT_EQ(w.Code(), c.allowed ? 200 : 403) << c.name;
    EXPECT_EQ(w.Body(), c.allowed ? "page" : "No Access") << c.name;
    EXPECT_EQ(ran_.size(), c.allowed ? 1u : 0u) << c.name;
  }
}

// Registered with vorn::Route, so there is no permission entry to check, and even a session
// without roles gets in.
TEST_F(Permissions, RouteWithoutPermissionsIsOpen) {
  UseSessions();
  vorn::Route("/open/{$}", [this](vorn::Req&, vorn::Res) { ran_.push_back("open"); });
  Serve("/open/", R"({"Roles":[]})");
  EXPECT_EQ(ran_, std::vector<std::string>{"open"});
}

// A missing session counts as having no roles: it is refused where roles are required and passes
// where the list is empty.
TEST_F(Permissions, WithoutASessionInTheContextOnlyOpenRoutesPass) {
  vorn::AddMiddleware(sec::Middleware);  // no session middleware before it
  Handler("/{$}", {"Everyone"});
  Handler("/open/{$}", {});
  EXPECT_EQ(Serve("/").Code(), 403);
  EXPECT_EQ(Serve("/open/").Code(), 200);
  EXPECT_EQ(ran_, std::vector<std::string>{"/open/{$}"});
}

TEST_F(Permissions, EachPatternTextHasItsOwnEntry) {
  // Keyed by the pattern's text: two patterns that differ only in method are two entries.
  Handler("GET /x", {"Admin"});
  EXPECT_EQ(sec::Permissions().at("GET /x"), std::vector<std::string>{"Admin"});
  Handler("POST /x", {"Everyone"});
  EXPECT_EQ(sec::Permissions().size(), 2u);
  EXPECT_EQ(sec::Permissions().at("POST /x"), std::vector<std::string>{"Everyone"});
}

// The entry is found by the registered pattern and not by the requested path: /docs/intro is
// refused through the roles stored under "GET /docs/{name}".
TEST_F(Permissions, ThePatternAsRegisteredIsTheKey) {
  UseSessions();
  Handler("GET /docs/{name}", {"Admin"});
  auto w = Serve("/docs/intro");
  EXPECT_EQ(w.Code(), 403);
  EXPECT_EQ(sec::Permissions().count("GET /docs/{name}"), 1u);
}

using PermissionsDeathTest = Permissions;

// Adding a route to a frozen router exits with code 1. The check runs it in a child process, so
// the tests that follow are unaffected.
TEST_F(PermissionsDeathTest, RouteAfterTheRouterIsFrozenEndsTheProcess) {
  vorn::Router().Freeze();
  EXPECT_EXIT(Handler("/{$}", {"Everyone"}), ::testing::ExitedWithCode(1),
              "Route called after serving started");
}

}  // namespace
