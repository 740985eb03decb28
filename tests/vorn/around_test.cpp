/*
 * Checks around middleware, which wraps the boolean chain and the handler and gets control back
 * afterwards. Each one receives next: calling it runs everything further in and returns the
 * outcome, with status, byte count and duration. The tests register middleware and routes, send
 * requests through the router, and then compare the recorded order and answer.
 */
#include "pkg/vorn/around.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/vorn/fixture.hpp"

namespace {

using vorntest::MakeRequest;

// The lambdas registered in these tests capture locals by reference, so nothing may be served once
// a test body has returned.
class Around : public vorntest::Registries {
 protected:
  std::vector<std::string> calls_;
};

TEST_F(Around, WrapTheBooleanChainInRegistrationOrderAndSeeTheOutcome) {
  vorn::Outcome seen;
  vorn::AddAroundMiddleware([&](vorn::Req&, vorn::Res, const vorn::Next& next) {
    calls_.push_back("outer before");
    seen = next();
    calls_.push_back("outer after");
  });
  vorn::AddAroundMiddleware([&](vorn::Req&, vorn::Res res, const vorn::Next& next) {
    calls_.push_back("inner before");
    res.Header("X-Request-Id", "r1");
    vorn::Outcome again = next();
    // The second call returns the first outcome again; "chain" and "handler" therefore appear once
    // each in calls_.
    EXPECT_EQ(next().bytes, again.bytes);  // a second call runs nothing
    calls_.push_back("inner after");
  });
  vorn::AddMiddleware([&](vorn::Req&, vorn::Res) {
    calls_.push_back("chain");
    return true;
  });
  vorn::Route("/{$}", [&](vorn::Req&, vorn::Res res) {
    calls_.push_back("handler");
    res.Status(201);
    res.Send("hello");
  });
  auto w = Serve(MakeRequest("GET", "/"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"outer before", "inner before", "chain", "handler",
                                              "inner after", "outer after"}));
  EXPECT_EQ(w.Code(), 201);
  EXPECT_EQ(w.SentHeader().Get("X-Request-Id"), "r1");
  EXPECT_EQ(seen.status, 201);
  // The body "hello" has 5 bytes.
  EXPECT_EQ(seen.bytes, 5u);
  EXPECT_GT(seen.duration.count(), 0);
}

TEST_F(Around, SeesAStatusOf200WhenNothingWasSetAndTheRefusalOfTheChain) {
  std::vector<int> statuses;
  vorn::AddAroundMiddleware(
      [&](vorn::Req&, vorn::Res, const vorn::Next& next) { statuses.push_back(next().status); });
  vorn::AddMiddleware([](vorn::Req& req, vorn::Res res) {
    if (req.Path != "/no") return true;
    res.Status(403);
    res.Send("No Access");
    return false;
  });
  // The pattern matches both paths, so the 403 for /no comes from the chain and not from the
  // router. For /yes nothing is set or sent, which counts as 200.
  vorn::Route("/{path...}", [](vorn::Req&, vorn::Res) {});
  Serve(MakeRequest("GET", "/yes"));
  Serve(MakeRequest("GET", "/no"));
  EXPECT_EQ(statuses, (std::vector<int>{200, 403}));
}

// Leaving next uncalled skips the handler, and what the middleware wrote is the whole answer.
TEST_F(Around, OneThatDoesNotCallNextAnswersAlone) {
  vorn::AddAroundMiddleware([](vorn::Req&, vorn::Res res, const vorn::Next&) {
    res.Status(503);
    res.Send("later");
  });
  bool ran = false;
  vorn::Route("/{$}", [&](vorn::Req&, vorn::Res) { ran = true; });
  auto w = Serve(MakeRequest("GET", "/"));
  EXPECT_FALSE(ran);
  EXPECT_EQ(w.Code(), 503);
}

TEST_F(Around, RecoveryAsMiddleware) {
  vorn::AddAroundMiddleware([](vorn::Req&, vorn::Res res, const vorn::Next& next) {
    try {
      // An exception from the handler passes through next to the caller. Nothing was sent before
      // the throw, so the status can still become 500.
      next();
    } catch (const std::exception& e) {
      res.Status(500);
      res.Send(std::string("recovered: ") + e.what());
    }
  });
  vorn::Route("/{$}", [](vorn::Req&, vorn::Res) -> void { throw std::runtime_error("boom"); });
  auto w = Serve(MakeRequest("GET", "/"));
  EXPECT_EQ(w.Code(), 500);
  EXPECT_EQ(w.Body(), "recovered: boom");
}

}  // namespace
