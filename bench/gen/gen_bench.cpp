// GeneratePages over a synthetic application, next to the I/O floor: the time to read and
// write the same files as the five passes do, without any processing (pass 1 reads each page
// template and writes its generated template and two script files; passes 2 to 5 each read
// and write every generated template; the stylesheet is written once). Run from anywhere:
// the application is made in a temporary directory.
//
//   bench_gen --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/gen/timing.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/main.hpp"
#include "pkg/gen/paths.hpp"

namespace {

namespace fs = std::filesystem;

// About 8 KiB: a style element of 30 rules (3 of them media blocks, 2 global, 1 cascade,
// comments and combinators), about 150 elements and two inline scripts.
std::string syntheticTemplate(int n) {
  std::string page = "<!DOCTYPE html>\n<html><head><title>Page " + std::to_string(n) +
                     "</title><meta charset=\"utf-8\">\n<style>\n";
  for (int r = 0; r < 24; ++r) {
    page += "  /* rule " + std::to_string(r) + " */\n  .card-" + std::to_string(r) +
            " .title > a:hover, .item-" + std::to_string(r) + "::before { color: #" +
            std::to_string(100 + r) + "; margin: 0 4px; }\n";
  }
  page += "  :global body { margin: 0 }\n  :global .toast-" + std::to_string(n % 7) +
          " { z-index: 9 }\n  h2:cascade { font-weight: 600 }\n";
  const char* preludes[] = {"(max-width: 600px)", "(min-width: 1200px)", "print"};
  for (int m = 0; m < 3; ++m) {
    page += "  @media " + std::string(preludes[m]) + " { .card-" + std::to_string(m) +
            " { padding: 2px } .list li { display: block } }\n";
  }
  page += "</style></head>\n<body>\n<main class=\"page\">\n";
  for (int s = 0; s < 8; ++s) {
    page +=
        "  <section id=\"s" + std::to_string(s) + "\" class=\"card-" + std::to_string(s) +
        "\">\n    <h2 class=\"title\"><a href=\"/item/" + std::to_string(s) +
        "\">Item {{.Name}}</a></h2>\n    <p>Some text of the item, long enough to be "
        "realistic: {{.Description}} and a little more prose about it, so that the page "
        "weighs what a real one does. Templates carry actions such as {{if .Ready}}ready{{end}} "
        "and {{range .Tags}}{{.}} {{end}} between their elements, and some plain prose "
        "that explains the item to the reader.</p>\n    <ul class=\"list\">";
    for (int i = 0; i < 6; ++i)
      page += "<li><span>" + std::to_string(i) + "</span></li>";
    page += "</ul>\n    <img src=\"/app/pub/img/a.png\" alt=\"\"><br>\n  </section>\n";
  }
  page +=
      "</main>\n<script>\n  let count = 0;\n  function unload() { count = 0 }\n"
      "  document.querySelectorAll('.card-1').forEach(e => count++);\n</script>\n"
      "<script type=\"module\">\n  import { x } from '/app/pub/lib.js';\n  x();\n</script>\n"
      "</body></html>\n";
  return page;
}

// Start tags in a page: "<" followed by a letter.
int elementsOf(const std::string& page) {
  int count = 0;
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    if (page[i] == '<' && std::isalpha(static_cast<unsigned char>(page[i + 1]))) ++count;
  }
  return count;
}

// A temporary working directory holding app/ with count templates in directories of 50.
class SyntheticApp : gen_bench::ScratchApp {
 public:
  explicit SyntheticApp(int count) {
    for (int n = 0; n < count; ++n) {
      std::string dir = "app/route/d" + std::to_string(n / 50);
      if (n % 50 == 0) fs::create_directories(dir);
      std::string path = dir + "/page" + std::to_string(n) + ".tpl";
      (void)gen::WriteFile(path, syntheticTemplate(n));
      templates_.push_back(path);
    }
  }

  void copyWithoutProcessing() const {
    gen_bench::CopyLikeThePasses(templates_, {}, [](const std::string&) { return false; });
  }

 private:
  std::vector<std::string> templates_;
};

void BM_GeneratePages(benchmark::State& state) {
  SyntheticApp app(static_cast<int>(state.range(0)));
  gen_bench::TimeAgainstFloor(state, app);
  state.counters["page_bytes"] = static_cast<double>(syntheticTemplate(1).size());
  state.counters["page_elements"] = elementsOf(syntheticTemplate(1));
}

BENCHMARK(BM_GeneratePages)
    ->Arg(2000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
