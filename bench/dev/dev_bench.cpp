// Development mode from a saved template to the page rendered again, for an application of 100
// pages (every fifth in a layout, each with a partial, its own style and script): the save, the
// watch noticing it and waiting for the saves to settle (40 ms), the regeneration of every
// page, and the rendering of the saved page, all as the program does them. Only the network and
// the browser's reload are left out. Run from anywhere: the application is made in a temporary
// directory.
//
//   bench_dev --benchmark_repetitions=3

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/http/request.hpp"
#include "pkg/render/development.hpp"
#include "pkg/render/live.hpp"
#include "pkg/render/render.hpp"
#include "pkg/vorn/router.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 100;

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string page(int n, int version) {
  std::string body = "<section class=\"hero\">\n<h1>Page " + std::to_string(n) + " v" +
                     std::to_string(version) + " {{.Req.Path}}</h1>\n";
  for (int s = 0; s < 6; ++s) {
    body += "<article class=\"item-" + std::to_string(s) +
            "\"><h2>{{.Sess.User_name}}</h2>"
            "<p>Some prose of a realistic length for a page section, with a link <a href=\"/x/" +
            std::to_string(s) + "\">here</a>.</p></article>\n";
  }
  body += "<part src=\"/app/parts/card.tpl\"><p>in the card</p></part>\n</section>\n";
  body += "<script>console.log(" + std::to_string(n) + ")</script>\n";
  body +=
      "<style>.hero { display: grid; } .item-1 h2 { color: #333; } @media (max-width: 600px) "
      "{ .hero { display: block; } }</style>\n";
  if (n % 5 != 0) return body;
  return "<layout src=\"/app/layouts/base.tpl\"><block id=\"content\">\n" + body +
         "</block></layout>\n";
}

class Application {
 public:
  Application() {
    char pattern[] = "/tmp/vorn-dev-bench-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "app/pub/css");
    fs::create_directories(root_ / "app/pub/gen");
    put(root_ / "app/layouts/base.tpl",
        "<html><body><header>Site</header><block id=\"content\"></block></body></html>\n");
    put(root_ / "app/parts/card.tpl", "<div class=\"card\"><slot></slot></div>\n");
    for (int n = 0; n < kPages; ++n)
      put(pagePath(n), page(n, 0));
    old_ = fs::current_path();
    fs::current_path(root_);
  }
  ~Application() {
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  fs::path pagePath(int n) const { return root_ / ("app/route/p" + std::to_string(n) + ".tpl"); }

  // Saved as editors save: written beside the tree and renamed into place.
  void save(int n, int version) const {
    put(root_ / "staged", page(n, version));
    fs::rename(root_ / "staged", pagePath(n));
  }

 private:
  fs::path root_, old_;
};

// One application and one watch for the whole run: the benchmark calls its function more than
// once, and the watch follows the directories it started on.
// The watch, made after the application, ends before it is removed at exit.
const Application& application() {
  static const bool inDevelopment = [] { return ::setenv("VORN_DEV", "1", 1) == 0; }();
  static const Application app;
  static const bool watching = [] {
    render::Regenerate("app");
    vorn::InitRouter();
    render::StartDevelopmentMode("app");
    return true;
  }();
  (void)inDevelopment;
  (void)watching;
  return app;
}

void BM_SaveToRenderedPage(benchmark::State& state) {
  const Application& app = application();
  http::Request request;
  request.path = "/";
  request.header.Add("Host", "localhost");
  vorn::Req req;
  req.Construct(request);
  static int version = 0;
  for (auto _ : state) {
    const auto seen = render::live::Latest().number;
    app.save(42, ++version);
    const auto regeneration = render::live::After(seen, std::chrono::seconds(30));
    auto rendered = render::Template("app/route/p42.tpl", req);
    if (regeneration.number == seen || regeneration.failure || !rendered ||
        rendered->find(" v" + std::to_string(version) + " ") == std::string::npos) {
      const std::string why = regeneration.number == seen ? "no regeneration"
                              : regeneration.failure      ? regeneration.failure->message
                              : !rendered                 ? rendered.error().message
                                                          : "an older page";
      state.SkipWithError(("the saved page did not come back: " + why).c_str());
      break;
    }
    benchmark::DoNotOptimize(rendered);
  }
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_SaveToRenderedPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
