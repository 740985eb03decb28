/*
 * Runs the application's own middleware and route registration and checks the result: the order of
 * the stages, the one protected route and the paths that receive a session. The secret comes from
 * the environment, so the fixture sets it before registering anything.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "pkg/http/recorder.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/middleware.hpp"
#include "pkg/vorn/router.hpp"

namespace {

using MiddlewareFn = bool (*)(vorn::Req&, vorn::Res);

// std::function::target gives a pointer only if the stored callable has exactly this function
// pointer type, so a lambda yields null. This makes it possible to compare stages by address.
MiddlewareFn Target(const vorn::middlewareHandler& handler) {
  const MiddlewareFn* fn = handler.target<MiddlewareFn>();
  return fn == nullptr ? nullptr : *fn;
}

class Wiring : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before app::Middleware, after which sess::Secret is expected to hold this value.
    // The final 1 overwrites a value already in the environment.
    setenv("VORN_SECRET", "wiring-test-key-that-is-32-bytes-long!", 1);
    vorn::InitRouter();
    vorn::ResetMiddlewareForTesting();
    sec::ResetPermissionsForTesting();
    app::Middleware();
    app::Routes();
  }
  void TearDown() override { unsetenv("VORN_SECRET"); }
};

TEST_F(Wiring, SessionsThenPermissionsAndOneRouteForEveryone) {
  const auto& chain = vorn::MiddlewareList();
  // An ASSERT, because the next lines index the list.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(Target(chain[0]), &sess::Middleware);
  EXPECT_EQ(Target(chain[1]), &sec::Middleware);

  ASSERT_EQ(sec::Permissions().size(), 1u);
  EXPECT_EQ(sec::Permissions().begin()->first, "/{$}");
  EXPECT_EQ(sec::Permissions().begin()->second, std::vector<std::string>{"Everyone"});
  EXPECT_EQ(sess::Secret, "wiring-test-key-that-is-32-bytes-long!");
}

// "/{$}" matches the root path alone. The other paths get a 404 without a cookie, so an unmatched
// request starts no session.
TEST_F(Wiring, OnlyTheRootPathGetsASession) {
  auto serve = [](const std::string& target) {
    http::Request request;
    request.method = "GET";
    request.target = request.path = target;
    request.host = "localhost";
    http::ResponseRecorder w;
    testing::internal::CaptureStdout();
    vorn::Router().ServeHTTP(w, request);
    logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
    testing::internal::GetCapturedStdout();
    return w;
  };
  EXPECT_EQ(serve("/").SentHeader().Values("Set-Cookie").size(), 1u);
  for (std::string other : {"/index", "/a/", "/app/pub/none.css"}) {
    auto w = serve(other);
    EXPECT_EQ(w.Code(), 404) << other;
    EXPECT_FALSE(w.SentHeader().Has("Set-Cookie")) << other;
  }
}

}  // namespace
