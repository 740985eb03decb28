// Rendering the example application's home page in process: the cached path of
// render::Template against parsing and escaping the file for every call, the work a render
// without the cache does. Run from the repository root after the program generated app/.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "pkg/http/recorder.hpp"
#include "pkg/http/request.hpp"
#include "pkg/render/render.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/sess/session.hpp"
#include "pkg/tmpl/html/template.hpp"
#include "pkg/vorn/middleware.hpp"
#include "pkg/vorn/request.hpp"
#include "pkg/vorn/router.hpp"

namespace {

const std::string kPage = VORN_SOURCE_DIR "/app/route/home/index.tpl";

struct Visit {
  http::Request request;
  vorn::Req req;
  Visit() {
    vorn::InitRouter();
    request.method = "GET";
    request.target = request.path = "/";
    request.pattern = "/{$}";
    request.header.Add("Host", "localhost:3000");
    req.Construct(request);
    auto session = std::make_shared<sess::Sess>();
    session->User_name = "Guest";
    session->Roles = {"Guest", "Everyone"};
    req.Ctx["Sess"] = tmpl::Value::FromRecord(session);
  }
};

render::Funcs PageFuncs() {
  return {{"when", [](std::span<const tmpl::Value>) -> errors::Result<tmpl::Value> {
             return tmpl::Value("2026-12-21 20:25");
           }}};
}

void BM_RenderCached(benchmark::State& state) {
  Visit visit;
  for (auto _ : state) {
    render::Props props;
    render::Funcs funcs = PageFuncs();
    auto page = render::Template(kPage, visit.req, props, funcs);
    if (!page) {
      state.SkipWithError(page.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(page->data());
  }
}
BENCHMARK(BM_RenderCached);

void BM_ParseEscapeExecute(benchmark::State& state) {
  Visit visit;
  const std::string generated = render::GeneratedPath(kPage, std::source_location::current());
  for (auto _ : state) {
    render::Props props;
    render::Funcs funcs = PageFuncs();
    // What render::Template adds, then a fresh parse of the file.
    props["Sess"] = visit.req.Ctx["Sess"];
    funcs["HasRole"] = [](std::span<const tmpl::Value>) -> errors::Result<tmpl::Value> {
      return tmpl::Value(true);
    };
    auto parsed = tmpl::html::Template::ParseFile("index.gen.tpl", generated, funcs);
    if (!parsed) {
      state.SkipWithError(parsed.error().message.c_str());
      return;
    }
    auto page = parsed->Execute(props);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ParseEscapeExecute);

}  // namespace

namespace {

// The whole application route in process: route wrapper, session and permissions middleware,
// rendering, and the response, without sockets. With the cookie of a first visit.
void RenderHome(vorn::Req& req, vorn::Res res) {
  render::Props props;
  render::Funcs funcs = PageFuncs();
  auto page = render::Template(kPage, req, props, funcs);
  res.Send(page ? *page : page.error().message);
}

void BM_HomeRouteInProcess(benchmark::State& state) {
  static const http::Handler route = [] {
    vorn::InitRouter();
    sess::Secret = "bench-render-key-0123456789abcdef0123";
    vorn::AddMiddleware(sess::Middleware);
    vorn::AddMiddleware(sec::Middleware);
    sec::Route("/{$}", {"Everyone"}, RenderHome);
    return vorn::WrapRoute(RenderHome);
  }();
  std::string cookie;
  {
    http::Request first;
    first.method = "GET";
    first.target = first.path = "/";
    first.pattern = "/{$}";
    first.header.Add("Host", "localhost:3000");
    http::ResponseRecorder w;
    route(w, first);
    std::string_view set = w.SentHeader().Get("Set-Cookie");
    cookie = std::string(set.substr(0, set.find(';')));
  }
  for (auto _ : state) {
    http::Request request;
    request.method = "GET";
    request.target = request.path = "/";
    request.pattern = "/{$}";
    request.header.Add("Host", "localhost:3000");
    request.header.Add("Cookie", cookie);
    http::ResponseRecorder w;
    route(w, request);
    if (w.Code() != 200) {
      state.SkipWithError(w.Body().c_str());
      return;
    }
    benchmark::DoNotOptimize(w.Body().data());
  }
}
BENCHMARK(BM_HomeRouteInProcess);

}  // namespace
