#pragma once

// Times GeneratePages over a synthetic application against the I/O floor: the same reads and
// writes without any processing, measured in the same iteration so that the ratio comes from
// one run on one machine state.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "pkg/gen/main.hpp"

namespace gen_bench {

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
