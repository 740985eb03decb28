// GeneratePages over a synthetic application in which every fifth page is placed in a layout
// with four blocks and includes three partials, next to the I/O floor: the time to read every
// template (and, for a layout page, its layout and partials) and write its generated template,
// script files and the stylesheet without any processing. Run from anywhere: the application is
// made in a temporary directory.
//
//   bench_gen_layouts --benchmark_counters_tabular=true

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
class SyntheticApp : gen_bench::ScratchApp {
 public:
  explicit SyntheticApp(int count) {
    fs::create_directories("app/layouts");
    fs::create_directories("app/parts");
    write(kLayout, layoutTemplate(), included_);
    for (int p = 0; p < 3; ++p)
      write(kPartials[p], partialTemplate(p), included_);
    for (int n = 0; n < count; ++n) {
      std::string dir = "app/route/d" + std::to_string(n / 50);
      if (n % 50 == 0) fs::create_directories(dir);
      const bool inLayout = n % kLayoutEvery == 0;
      const std::string page = inLayout ? layoutPage(n) : plainPage(n);
      write(dir + "/page" + std::to_string(n) + ".tpl", page, pages_);
      pageBytes_ += static_cast<double>(page.size());
      if (inLayout) ++layoutPages_;
    }
  }

  // The layout and partials are page templates too; a layout page also reads them.
  void copyWithoutProcessing() const {
    std::vector<std::string> all = included_;
    all.insert(all.end(), pages_.begin(), pages_.end());
    gen_bench::CopyLikeThePasses(
        all, included_, [](const std::string& page) { return page.starts_with("<layout"); });
  }

  double pageBytes() const { return pageBytes_ / static_cast<double>(pages_.size()); }
  int layoutPages() const { return layoutPages_; }

 private:
  static void write(const std::string& path, const std::string& content,
                    std::vector<std::string>& into) {
    (void)gen::WriteFile(path, content);
    into.push_back(path);
  }

  std::vector<std::string> included_;
  std::vector<std::string> pages_;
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
