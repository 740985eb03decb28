/*
 * Looks up routes in one shared mux from eight threads and checks that each gets the pattern and
 * path value of its own request.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/http/mux.hpp"
#include "tests/http/mux_request.hpp"

namespace {

using mux_test::MakeRequest;
using mux_test::Nop;

TEST(MuxSelectConcurrency, ManyThreadsSelectAtOnce) {
  http::Mux mux;
  ASSERT_TRUE(mux.Handle("GET /items/{id}", Nop()).has_value());
  ASSERT_TRUE(mux.Handle("/static/", Nop()).has_value());
  // Registration ends before the threads start, so they share a mux that takes no more patterns.
  mux.Freeze();
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The slot number is captured by value because the loop goes on changing it; each thread
    // writes to its own slot.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        http::Request req = MakeRequest("GET", "h", "/items/" + std::to_string(i));
        http::Selection s = mux.Select(req);
        if (s.pattern != "GET /items/{id}" || s.path_values.at(0).second != std::to_string(i)) {
          ++wrong[t];
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  for (int w : wrong)
    EXPECT_EQ(w, 0);
}

}  // namespace
