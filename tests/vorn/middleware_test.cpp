/*
 * Checks the boolean middleware chain, which runs in registration order before a route's handler
 * and stops at the first false. Most tests append to a shared list of calls from each step, serve
 * a request, and compare the list. The chain belongs to matched routes, so requests the router
 * answers itself never reach it. The order matters: middleware must be registered before the first
 * request is served.
 */
#include "pkg/vorn/middleware.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/http/recorder.hpp"
#include "pkg/vorn/router.hpp"

namespace {

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh router lets every test register "/{$}" again; a second registration on the same
    // router ends the process.
    vorn::InitRouter();
    // The reset also has to allow registration again, since an earlier test in the process has
    // already served requests.
    vorn::ResetMiddlewareForTesting();
  }
  void TearDown() override { vorn::ResetMiddlewareForTesting(); }

  http::ResponseRecorder Serve(const std::string& target) {
    http::Request request;
    request.method = "GET";
    request.target = target;
    request.path = target;
    request.host = "localhost";
    http::ResponseRecorder w;
    vorn::Router().ServeHTTP(w, request);
    return w;
  }

  std::vector<std::string> calls_;
};

TEST_F(Chain, EmptyChainRunsTheHandlerDirectly) {
  vorn::Route("/{$}", [&](vorn::Req& req, vorn::Res res) {
    // Pattern holds the route as registered, "/{$}", and not the requested path "/".
    calls_.push_back("handler " + req.Pattern);
    res.Send("home");
  });
  auto w = Serve("/");
  EXPECT_EQ(calls_, std::vector<std::string>{"handler /{$}"});
  EXPECT_EQ(w.Body(), "home");
}

TEST_F(Chain, MiddlewareRunInRegistrationOrderAndShareTheReq) {
  vorn::AddMiddleware([&](vorn::Req& req, vorn::Res) {
    calls_.push_back("first");
    // Ctx travels with the one Req passed by reference along the chain, so later steps and the
    // handler read what was stored here.
    req.Ctx["seen"] = "by first";
    return true;
  });
  vorn::AddMiddleware([&](vorn::Req& req, vorn::Res) {
    calls_.push_back("second " + req.Ctx["seen"].AsString());
    return true;
  });
  vorn::Route("/{$}", [&](vorn::Req& req, vorn::Res) {
    calls_.push_back("handler " + req.Ctx["seen"].AsString());
  });
  Serve("/");
  EXPECT_EQ(calls_, (std::vector<std::string>{"first", "second by first", "handler by first"}));
  EXPECT_EQ(vorn::MiddlewareList().size(), 2u);
}

TEST_F(Chain, FalseStopsTheChainWithWhatTheMiddlewareWrote) {
  vorn::AddMiddleware([&](vorn::Req&, vorn::Res) {
    calls_.push_back("refuse");
    return false;
  });
  vorn::AddMiddleware([&](vorn::Req&, vorn::Res) {
    calls_.push_back("later");
    return true;
  });
  vorn::Route("/{$}", [&](vorn::Req&, vorn::Res) { calls_.push_back("handler"); });
  auto w = Serve("/");
  EXPECT_EQ(calls_, std::vector<std::string>{"refuse"});
  // A refusal sets no status of its own. The middleware wrote nothing, so the answer is an empty
  // 200.
  EXPECT_EQ(w.Code(), 200);
  EXPECT_EQ(w.Body(), "");
}

TEST_F(Chain, RequestsTheRouterAnswersItselfRunNoMiddleware) {
  vorn::AddMiddleware([&](vorn::Req&, vorn::Res) {
    calls_.push_back("middleware");
    return true;
  });
  vorn::Route("/{$}", [&](vorn::Req&, vorn::Res) { calls_.push_back("handler"); });
  EXPECT_EQ(Serve("/elsewhere").Code(), 404);
  Serve("/app/pub/missing.css");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Chain, EachRequestGetsItsOwnContext) {
  vorn::AddMiddleware([&](vorn::Req& req, vorn::Res) {
    // count looks without inserting, where operator[] would create the entry.
    calls_.push_back(req.Ctx.count("mark") ? "stale" : "fresh");
    req.Ctx["mark"] = true;
    return true;
  });
  vorn::Route("/{$}", [](vorn::Req&, vorn::Res) {});
  Serve("/");
  Serve("/");
  EXPECT_EQ(calls_, (std::vector<std::string>{"fresh", "fresh"}));
}

using ChainDeathTest = Chain;

TEST_F(ChainDeathTest, RegistrationAfterServingStartedEndsTheProcess) {
  vorn::Route("/{$}", [](vorn::Req&, vorn::Res) {});
  // Serving one request is what closes registration.
  Serve("/");
  // EXPECT_EXIT runs the statement in a child process, so the exit doesn't end the test run and
  // the parent's chain stays unchanged.
  EXPECT_EXIT(vorn::AddMiddleware([](vorn::Req&, vorn::Res) { return true; }),
              ::testing::ExitedWithCode(1), "AddMiddleware called after serving started");
}

TEST_F(ChainDeathTest, ConflictingRouteEndsTheProcess) {
  vorn::Route("/{$}", [](vorn::Req&, vorn::Res) {});
  // The first registration stands in the parent, and the child inherits it, so the repeated
  // pattern conflicts there.
  EXPECT_EXIT(vorn::Route("/{$}", [](vorn::Req&, vorn::Res) {}), ::testing::ExitedWithCode(1), "");
}

}  // namespace
