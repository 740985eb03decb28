// Rendering the example application's home page in process: the cached path of
// render::Template against parsing and escaping the file for every call, the work a render
// without the cache does. Run from the repository root after the program generated app/.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "pkg/http/request.hpp"
#include "pkg/render/render.hpp"
#include "pkg/sess/session.hpp"
#include "pkg/tmpl/html/template.hpp"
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
