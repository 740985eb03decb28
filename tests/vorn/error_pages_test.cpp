/*
 * Checks the pages that replace error answers, registered per status. Requests pass through
 * ServeRouted, so a page can stand in for a refusal by the chain, a handler's own error, an
 * exception, or the router's 404 and 405. Statuses without a page keep their answer, and JSON
 * answers from a handler are left alone. The registries are process-wide and are cleared around
 * each test by the base fixture.
 */
#include "pkg/vorn/error_pages.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "pkg/vorn/server.hpp"
#include "tests/vorn/fixture.hpp"

namespace {

using vorntest::MakeRequest;

class ErrorPages : public vorntest::Registries {
 protected:
  // Goes through ServeRouted, where the base fixture's Serve calls the router directly.
  static http::ResponseRecorder ServeAll(http::Request request) {
    http::ResponseRecorder w;
    vorn::ServeRouted(vorn::Router(), w, request);
    return w;
  }
  void Refuse403() {
    vorn::AddMiddleware([](vorn::Req& req, vorn::Res res) {
      // A plain prefix check, so /admin/users is refused just like /admin.
      if (!req.Path.starts_with("/admin")) return true;
      res.Header("Content-Type", "text/plain; charset=utf-8");
      res.Header("Set-Cookie", "kept=1");
      res.Status(403);
      res.Send("No Access");
      return false;
    });
  }
};

TEST_F(ErrorPages, WithoutRegistrationTheAnswersStayAsTheyWere) {
  Refuse403();
  // The route must exist for the 403 to appear: the chain runs only for requests that match a
  // route, and otherwise the router would answer 404.
  vorn::Route("GET /admin", [](vorn::Req&, vorn::Res) {});
  vorn::Route("GET /gone", [](vorn::Req&, vorn::Res res) {
    res.Status(404);
    res.Send("custom text");
  });
  auto refused = ServeAll(MakeRequest("GET", "/admin"));
  EXPECT_EQ(refused.Code(), 403);
  EXPECT_EQ(refused.Body(), "No Access");
  EXPECT_EQ(ServeAll(MakeRequest("GET", "/gone")).Body(), "custom text");
  auto missing = ServeAll(MakeRequest("GET", "/nothing"));
  EXPECT_EQ(missing.Code(), 404);
  EXPECT_EQ(missing.Body(), "404 page not found\n");
  // The path is known but only for GET, so the router answers 405 and not 404.
  auto method = ServeAll(MakeRequest("POST", "/gone"));
  EXPECT_EQ(method.Code(), 405);
  EXPECT_EQ(method.Body(), "Method Not Allowed\n");
}

TEST_F(ErrorPages, ARedirectToTheLoginPageForARefusedGuest) {
  Refuse403();
  vorn::SetErrorPage(403, vorn::RedirectToLogin("/login"));
  vorn::Route("GET /admin/{x}", [](vorn::Req&, vorn::Res) {});
  auto w = ServeAll(MakeRequest("GET", "/admin/users?sort=name&x=1"));
  EXPECT_EQ(w.Code(), 303);
  // The path and query are percent-encoded into a single parameter. Left bare, the & before x=1
  // would end next early and the login page would lose part of the target.
  EXPECT_EQ(w.SentHeader().Get("Location"), "/login?next=%2Fadmin%2Fusers%3Fsort%3Dname%26x%3D1");
  EXPECT_EQ(w.SentHeader().Get("Set-Cookie"), "kept=1");  // headers of the chain stay
  EXPECT_EQ(w.Body().find("No Access"), std::string::npos);
}

TEST_F(ErrorPages, RenderedPagesKeepTheirStatus) {
  // The page sends only a body. The status it replaces is passed in and stays on the answer, so
  // the page needn't set it.
  vorn::SetErrorPage(404, [](vorn::Req& req, vorn::Res res, int status) {
    res.Send("<h1>Nothing at " + req.Path + " (" + std::to_string(status) + ")</h1>");
  });
  vorn::Route("GET /notes/{id}", [](vorn::Req&, vorn::Res res) {
    res.Header("Content-Type", "text/plain; charset=utf-8");
    res.Status(404);
    res.Send("no such note");
  });
  auto from_handler = ServeAll(MakeRequest("GET", "/notes/7"));
  EXPECT_EQ(from_handler.Code(), 404);
  EXPECT_EQ(from_handler.Body(), "<h1>Nothing at /notes/7 (404)</h1>");
  // The handler's text/plain described the text that was dropped, and would mislabel the HTML sent
  // instead.
  EXPECT_FALSE(from_handler.SentHeader().Has("Content-Type"));  // left to detection

  auto from_router = ServeAll(MakeRequest("GET", "/elsewhere"));
  EXPECT_EQ(from_router.Code(), 404);
  EXPECT_EQ(from_router.Body(), "<h1>Nothing at /elsewhere (404)</h1>");
}

TEST_F(ErrorPages, JSONPagesFor405And500) {
  vorn::SetErrorPage(405, vorn::JSONErrorPage());
  vorn::SetErrorPage(500, vorn::JSONErrorPage());
  vorn::Route("GET /api/x",
              [](vorn::Req&, vorn::Res) -> void { throw std::runtime_error("database gone"); });
  auto method = ServeAll(MakeRequest("DELETE", "/api/x"));
  EXPECT_EQ(method.Code(), 405);
  // The router's Allow header survives the replacement. A GET route answers HEAD too, so both are
  // listed.
  EXPECT_EQ(method.SentHeader().Get("Allow"), "GET, HEAD");
  EXPECT_EQ(method.Body(), R"({"error":"Method Not Allowed","status":405})");

  auto failed = ServeAll(MakeRequest("GET", "/api/x"));
  EXPECT_EQ(failed.Code(), 500);
  EXPECT_EQ(failed.SentHeader().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(failed.Body(), R"({"error":"Internal Server Error","status":500})");
}

TEST_F(ErrorPages, AroundMiddlewareSeesThePageThatAnswered) {
  vorn::Outcome seen;
  // The outcome is taken after the page has run: the handler sends nothing, yet 10 bytes are
  // counted, the length of the page.
  vorn::AddAroundMiddleware([&](vorn::Req&, vorn::Res, const vorn::Next& next) { seen = next(); });
  vorn::SetErrorPage(404, [](vorn::Req&, vorn::Res res, int) { res.Send("0123456789"); });
  vorn::Route("GET /x", [](vorn::Req&, vorn::Res res) { res.Status(404); });
  ServeAll(MakeRequest("GET", "/x"));
  EXPECT_EQ(seen.status, 404);
  EXPECT_EQ(seen.bytes, 10u);
}

}  // namespace

namespace {

// A 404 sent as plain text is replaced by the page, but one sent through res.JSON keeps its body,
// so API clients still get the error they can parse.
TEST_F(ErrorPages, JSONAnswersOfARouteAreNeverReplaced) {
  vorn::SetErrorPage(404, [](vorn::Req&, vorn::Res res, int) { res.Send("<h1>page</h1>"); });
  vorn::Route("GET /api/{id}", [](vorn::Req&, vorn::Res res) {
    tmpl::Map body;
    body.emplace("error", "no such note");
    res.JSON(404, tmpl::Value(std::move(body)));
  });
  auto w = ServeAll(MakeRequest("GET", "/api/9"));
  EXPECT_EQ(w.Code(), 404);
  EXPECT_EQ(w.Body(), R"({"error":"no such note"})");
}

}  // namespace
