// GeneratePages over a synthetic application in which every fifth page is placed in a layout
// with four blocks and includes three partials, next to the I/O floor: the time to read every
// template (and, for a layout page, its layout and partials) and write its generated template,
// script files and the stylesheet without any processing. Run from anywhere: the application is
// made in a temporary directory.
//
//   bench_gen2 --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/gen/timing.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/main.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLayoutEvery = 5;  // 20 % of the pages
const char* const kPartials[] = {"app/parts/card.tpl", "app/parts/nav.tpl", "app/parts/footer.tpl"};
constexpr const char* kLayout = "app/layouts/base.tpl";

std::string styleOf(int n) {
  std::string style = "<style>\n";
  for (int r = 0; r < 24; ++r) {
    style += "  /* rule " + std::to_string(r) + " */\n  .card-" + std::to_string(r) +
             " .title > a:hover, .item-" + std::to_string(r) + "::before { color: #" +
             std::to_string(100 + r) + "; margin: 0 4px; }\n";
  }
  style += "  :global .toast-" + std::to_string(n % 7) + " { z-index: 9 }\n";
  style += "  @media (max-width: 600px) { .card-1 { padding: 2px } .list li { display: block } }\n";
  return style + "</style>\n";
}

std::string sections(int count) {
  std::string text;
  for (int s = 0; s < count; ++s) {
    text += "  <section id=\"s" + std::to_string(s) + "\" class=\"card-" + std::to_string(s) +
            "\">\n    <h2 class=\"title\"><a href=\"/item/" + std::to_string(s) +
            "\">Item {{.Name}}</a></h2>\n    <p>Some text of the item, long enough to be "
            "realistic: {{.Description}} and a little more prose about it, so that the page "
            "weighs what a real one does.</p>\n    <ul class=\"list\">";
    for (int i = 0; i < 6; ++i)
      text += "<li><span>" + std::to_string(i) + "</span></li>";
    text += "</ul>\n    <img src=\"/app/pub/img/a.png\" alt=\"\"><br>\n  </section>\n";
  }
  return text;
}

const std::string kScripts =
    "<script>\n  let count = 0;\n  function unload() { count = 0 }\n"
    "  document.querySelectorAll('.card-1').forEach(e => count++);\n</script>\n"
    "<script type=\"module\">\n  import { x } from '/app/pub/lib.js';\n  x();\n</script>\n";

// About 8 KiB, a whole document: style, about 150 elements, two inline scripts.
std::string plainPage(int n) {
  return "<!DOCTYPE html>\n<html><head><title>Page " + std::to_string(n) +
         "</title><meta charset=\"utf-8\">\n" + styleOf(n) +
         "</head>\n<body>\n<main class=\"page\">\n" + sections(8) + "</main>\n" + kScripts +
         "</body></html>\n";
}

// A page of about the same size placed in the layout: four blocks, three part elements (two
// with slot content), its own style and scripts.
std::string layoutPage(int n) {
  return "<layout src=\"/" + std::string(kLayout) + "\">\n" + styleOf(n) +
         "<block id=\"title\">Page " + std::to_string(n) + "</block>\n" +
         "<block id=\"nav\"><part src=\"/" + kPartials[1] + "\"></part></block>\n" +
         "<block id=\"main\">\n" + sections(3) + "<part src=\"/" + kPartials[0] +
         "\"><p>Card of page " + std::to_string(n) + "</p></part>\n" + sections(3) +
         "</block>\n<block id=\"foot\"><part src=\"/" + kPartials[2] + "\"><small>page " +
         std::to_string(n) + "</small></part></block>\n" + kScripts + "</layout>\n";
}

std::string layoutTemplate() {
  return "<!DOCTYPE html>\n<html><head><title><block id=\"title\">Site</block></title>"
         "<meta charset=\"utf-8\">\n<style>\n  header { display: flex }\n  .content { margin: "
         "0 auto; max-width: 60em }\n</style></head>\n<body>\n<header><block id=\"nav\">"
         "<a href=\"/\">Home</a></block></header>\n<main class=\"content\"><block id=\"main\">"
         "Nothing here yet.</block></main>\n<footer><block id=\"foot\">(c) Vorn</block></footer>\n"
         "</body></html>\n";
}

std::string partialTemplate(int which) {
  const char* bodies[] = {
      "<article class=\"card\"><h3>Card</h3><div class=\"body\"><slot>empty</slot></div>"
      "<a href=\"/more\">More</a></article>\n",
      "<nav><ul><li><a href=\"/\">Home</a></li><li><a href=\"/about\">About</a></li>"
      "<li><a href=\"/contact\">Contact</a></li></ul></nav>\n",
      "<div class=\"footer\"><slot></slot><span>Made with Vorn</span></div>\n"};
  return "<style>\n  .card { border: 1px solid #ccc }\n  h3 { margin: 0 }\n</style>\n" +
         std::string(bodies[which]);
}

// A temporary working directory holding app/ with count pages in directories of 50, plus the
// layout and the three partials.
class SyntheticApp {
 public:
  explicit SyntheticApp(int count) {
    std::string pattern = (fs::temp_directory_path() / "vorn-bench-gen2-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
    fs::create_directories("app/pub/css");
    fs::create_directories("app/pub/gen");
    fs::create_directories("app/layouts");
    fs::create_directories("app/parts");
    write(kLayout, layoutTemplate());
    for (int p = 0; p < 3; ++p)
      write(kPartials[p], partialTemplate(p));
    for (int n = 0; n < count; ++n) {
      std::string dir = "app/route/d" + std::to_string(n / 50);
      if (n % 50 == 0) fs::create_directories(dir);
      const bool inLayout = n % kLayoutEvery == 0;
      write(dir + "/page" + std::to_string(n) + ".tpl", inLayout ? layoutPage(n) : plainPage(n));
      pageBytes_ += static_cast<double>(templates_.back().second.size());
      if (inLayout) ++layoutPages_;
    }
  }
  ~SyntheticApp() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Reads every template (a layout page also its layout and partials) and writes it, two script
  // files and the stylesheet, unchanged.
  void copyWithoutProcessing() const {
    std::string stylesheet;
    int n = 0;
    for (const auto& [path, content] : templates_) {
      auto page = gen::ReadFile(path);
      if (page->starts_with("<layout")) {
        benchmark::DoNotOptimize(gen::ReadFile(kLayout));
        for (const char* partial : kPartials)
          benchmark::DoNotOptimize(gen::ReadFile(partial));
      }
      (void)gen::WriteFile(generatedPath(path), *page);
      std::string base = "app/pub/gen/floor" + std::to_string(n++);
      (void)gen::WriteFile(base + "0.gen.js", page->substr(0, 300));
      (void)gen::WriteFile(base + "1.gen.js", page->substr(0, 300));
      stylesheet.append(*page, 0, 2000);
    }
    (void)gen::WriteFile("app/pub/css/app.gen.css", stylesheet);
  }

  double pageBytes() const { return pageBytes_ / static_cast<double>(templates_.size()); }
  int layoutPages() const { return layoutPages_; }

 private:
  static std::string generatedPath(const std::string& path) {
    std::string out = path;
    out.replace(out.find(".tpl"), 4, ".gen.tpl");
    return out;
  }
  void write(const std::string& path, const std::string& content) {
    (void)gen::WriteFile(path, content);
    templates_.emplace_back(path, content);
  }

  fs::path root_;
  fs::path previous_;
  std::vector<std::pair<std::string, std::string>> templates_;
  double pageBytes_ = 0;
  int layoutPages_ = 0;
};

void BM_GeneratePagesWithLayouts(benchmark::State& state) {
  SyntheticApp app(static_cast<int>(state.range(0)));
  gen_bench::TimeAgainstFloor(state, app);
  state.counters["layout_pages"] = app.layoutPages();
  state.counters["page_bytes"] = app.pageBytes();
}

BENCHMARK(BM_GeneratePagesWithLayouts)
    ->Arg(2000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
