/*
 * Sends POST requests with an Origin header through the router and checks which are refused, and
 * how trusted origins and exempt patterns change that. The handlers note their names in ran_,
 * which tells a refusal before the handler from an answer by it. The router, middleware list,
 * permissions and cross-origin settings are shared by the whole process, so the fixture resets
 * them before a test and clears all but the router after it.
 */
#include "pkg/sec/origins.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pkg/http/recorder.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/crossorigin.hpp"
#include "pkg/vorn/router.hpp"

namespace {

class Origins : public ::testing::Test {
 protected:
  void SetUp() override {
    sess::Secret = "cross-origin-test-key-of-32-bytes-or-more";
    vorn::InitRouter();
    vorn::ResetMiddlewareForTesting();
    sec::ResetPermissionsForTesting();
    vorn::CrossOrigin() = http::CrossOriginProtection();
    // Sessions go first, because the permission check reads the roles from the session this stage
    // puts in the context.
    vorn::AddMiddleware(sess::Middleware);
    vorn::AddMiddleware(sec::Middleware);
    sec::Route("/notes", {"Everyone"}, [this](vorn::Req&, vorn::Res res) {
      ran_.push_back("notes");
      res.Send("saved");
    });
    // Registered without roles, unlike "/notes", so the tests cover a route with a permission
    // entry and one without.
    vorn::Route("POST /hooks/pay", [this](vorn::Req&, vorn::Res res) {
      ran_.push_back("hook");
      res.Send("paid");
    });
  }
  void TearDown() override {
    vorn::ResetMiddlewareForTesting();
    sec::ResetPermissionsForTesting();
    vorn::CrossOrigin() = http::CrossOriginProtection();
  }

  // The request has no Sec-Fetch-Site header, so the decision rests on comparing Origin with the
  // host localhost:3000.
  http::ResponseRecorder Post(const std::string& path, const std::string& origin) {
    http::Request request;
    request.method = "POST";
    request.target = request.path = path;
    request.host = "localhost:3000";
    request.header.Add("Origin", origin);
    http::ResponseRecorder w;
    testing::internal::CaptureStdout();
    vorn::Router().ServeHTTP(w, request);
    logger::Out().Drain(std::chrono::seconds(10));
    // The text is discarded. Taking it after the drain keeps late lines out of the next capture.
    testing::internal::GetCapturedStdout();
    return w;
  }

  std::vector<std::string> ran_;
};

TEST_F(Origins, RoutesRefuseForeignPostsBeforeAnyStage) {
  for (const char* path : {"/notes", "/hooks/pay"}) {
    auto w = Post(path, "http://attacker.test");
    EXPECT_EQ(w.Code(), 403) << path;
    EXPECT_EQ(w.Body(),
              "cross-origin request detected, and/or browser is out of date: Sec-Fetch-Site is "
              "missing, and Origin does not match Host\n")
        << path;
    // Not even the session middleware ran: no cookie.
    EXPECT_TRUE(w.SentHeader().Values("Set-Cookie").empty()) << path;
  }
  EXPECT_TRUE(ran_.empty());

  auto same = Post("/notes", "http://localhost:3000");
  EXPECT_EQ(same.Code(), 200);
  EXPECT_EQ(same.Body(), "saved");
  EXPECT_EQ(ran_, std::vector<std::string>{"notes"});
}

TEST_F(Origins, TrustedOriginsAndExemptPatterns) {
  ASSERT_TRUE(sec::TrustOrigins(" https://a.test,https://b.test:8443 ,, http://c.test "));
  ASSERT_TRUE(sec::ExemptFromOriginCheck("POST /hooks/"));
  for (const char* origin : {"https://a.test", "https://b.test:8443", "http://c.test"}) {
    EXPECT_EQ(Post("/notes", origin).Code(), 200) << origin;
  }
  EXPECT_EQ(Post("/notes", "https://b.test").Code(), 403);
  EXPECT_EQ(Post("/hooks/pay", "https://anyone.test").Code(), 200);
  EXPECT_EQ(ran_, (std::vector<std::string>{"notes", "notes", "notes", "hook"}));
}

// Origins are added one by one, so those before the invalid entry stay trusted and those after it
// are not reached: a.test gets 200 and c.test 403. An empty list is a success.
TEST_F(Origins, ListStopsAtTheFirstInvalidOrigin) {
  auto trusted = sec::TrustOrigins("https://a.test https://b.test/path https://c.test");
  ASSERT_FALSE(trusted);
  EXPECT_EQ(trusted.error().message,
            "invalid origin \"https://b.test/path\": path, query, and fragment are not allowed");
  EXPECT_EQ(Post("/notes", "https://a.test").Code(), 200);
  EXPECT_EQ(Post("/notes", "https://c.test").Code(), 403);
  EXPECT_TRUE(sec::TrustOrigins(""));
  auto pattern = sec::ExemptFromOriginCheck("POST hooks");
  EXPECT_FALSE(pattern);
}

using OriginsDeathTest = Origins;

TEST_F(OriginsDeathTest, SettingsAfterTheRouterIsFrozenEndTheProcess) {
  vorn::Router().Freeze();
  // The statement runs in a child process, so the exit with code 1 does not end the test program.
  EXPECT_EXIT((void)sec::TrustOrigin("https://a.test"), ::testing::ExitedWithCode(1),
              "TrustOrigin called after serving started");
}

}  // namespace
