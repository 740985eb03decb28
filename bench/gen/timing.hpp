#pragma once

// Times GeneratePages over a synthetic application against the I/O floor: the same reads and
// writes without any processing, measured in the same iteration so that the ratio comes from
// one run on one machine state.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pkg/gen/files.hpp"
#include "pkg/gen/main.hpp"
#include "pkg/gen/paths.hpp"

namespace gen_bench {

// A temporary working directory with the public directories the generator writes into; the
// previous working directory is restored and the temporary one removed at the end.
class ScratchApp {
 public:
  ScratchApp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorn-bench-gen-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    std::filesystem::create_directories("app/pub/css");
    std::filesystem::create_directories("app/pub/gen");
  }
  ScratchApp(const ScratchApp&) = delete;
  ScratchApp& operator=(const ScratchApp&) = delete;
  ~ScratchApp() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// The file work of the five passes without any processing: every page template read and its
// generated template written with two script files (pass 1), the generated template read and
// written again by each of passes 2 to 5 (pass 2 also reading `included`, the layout and
// partials a page pulls in, where read_included says the page does), then the stylesheet.
template <typename ReadsIncluded>
void CopyLikeThePasses(const std::vector<std::string>& templates,
                       const std::vector<std::string>& included, ReadsIncluded read_included) {
  std::string stylesheet;
  int n = 0;
  for (const std::string& path : templates) {
    auto page = gen::ReadFile(path);
    (void)gen::WriteFile(gen::GeneratedPath(path), *page);
    std::string base = "app/pub/gen/floor" + std::to_string(n++);
    (void)gen::WriteFile(base + "0.gen.js", page->substr(0, 300));
    (void)gen::WriteFile(base + "1.gen.js", page->substr(0, 300));
    stylesheet.append(*page, 0, 2000);
  }
  for (int pass = 2; pass <= 5; ++pass) {
    for (const std::string& path : templates) {
      const std::string generated = gen::GeneratedPath(path);
      auto page = gen::ReadFile(generated);
      if (pass == 2 && read_included(*page)) {
        for (const std::string& other : included)
          benchmark::DoNotOptimize(gen::ReadFile(gen::GeneratedPath(other)));
      }
      (void)gen::WriteFile(generated, *page);
    }
  }
  (void)gen::WriteFile("app/pub/css/app.gen.css", stylesheet);
}

inline double SecondsOf(auto&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// App: anything with copyWithoutProcessing(), which lays the application's files out afresh
// (the floor), in the working directory where GeneratePages("app") then runs.
template <typename App>
void TimeAgainstFloor(benchmark::State& state, App& app) {
  double floor_seconds = 0;
  double generate_seconds = 0;
  for (auto _ : state) {
    floor_seconds += SecondsOf([&] { app.copyWithoutProcessing(); });
    const double seconds = SecondsOf([] {
      if (!gen::GeneratePages("app")) std::abort();
    });
    generate_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["templates"] = static_cast<double>(state.range(0));
  state.counters["io_floor_ms"] = floor_seconds / iterations * 1e3;
  state.counters["generate_ms"] = generate_seconds / iterations * 1e3;
  state.counters["x_floor"] = generate_seconds / floor_seconds;
  state.counters["us_per_template"] =
      generate_seconds / iterations / static_cast<double>(state.range(0)) * 1e6;
}

}  // namespace gen_bench
