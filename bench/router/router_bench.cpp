// How long the router takes to decide on a request, over a table of about fifty patterns of
// the kinds applications register: static subtrees, REST resources with wildcards, methods,
// a host-specific site and the exact root.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pkg/http/mux.hpp"

namespace {

// The table holds 55 patterns: 7 listed here, 5 for each of the 9 resources, and 3 more after the
// loop. The handlers are empty because the benchmarks call Select and never run a handler.
http::Mux BuildMux() {
  http::Mux mux;
  std::vector<std::string> patterns = {"GET /app/pub/",     "/{$}",        "GET /health",
                                       "GET /login",        "POST /login", "POST /logout",
                                       "admin.example.com/"};
  for (const char* resource : {"users", "posts", "comments", "tags", "orders", "invoices",
                               "products", "carts", "reviews"}) {
    std::string base = std::string("/api/") + resource;
    patterns.push_back("GET " + base + "/{$}");
    patterns.push_back("POST " + base + "/{$}");
    patterns.push_back("GET " + base + "/{id}");
    patterns.push_back("PUT " + base + "/{id}");
    patterns.push_back("DELETE " + base + "/{id}");
  }
  // Shares its first segments with "GET /api/users/{id}" but goes two segments deeper, so a path
  // such as /api/users/42/posts/9 has two wildcards to match.
  patterns.push_back("GET /api/users/{id}/posts/{post}");
  patterns.push_back("GET /files/{path...}");
  patterns.push_back("/docs/");
  for (const std::string& p : patterns) {
    // A pattern that Handle refuses stops the program, so no benchmark runs on a smaller table
    // than intended.
    if (!mux.Handle(p, [](http::ResponseWriter&, http::Request&) {})) std::abort();
  }
  // Comes after the last Handle, so the selections are timed on the frozen table.
  mux.Freeze();
  return mux;
}

// The paths used here have no query, so path and target hold the same text.
http::Request MakeRequest(const char* method, const char* path) {
  http::Request req;
  req.method = method;
  req.host = "localhost:3000";
  req.path = path;
  req.target = path;
  return req;
}

// The reported time is a mean over ten different requests, not the cost of one. Some have no exact
// match: /nothing/here fits no pattern, /docs lacks the final slash of "/docs/", and PATCH is not
// among the methods registered for /api/tags/{id}.
void BM_SelectMixed(benchmark::State& state) {
  http::Mux mux = BuildMux();
  std::vector<http::Request> requests = {
      MakeRequest("GET", "/"),
      MakeRequest("GET", "/app/pub/css/app.gen.css"),
      MakeRequest("GET", "/api/products/12345"),
      MakeRequest("DELETE", "/api/reviews/7"),
      MakeRequest("GET", "/api/users/42/posts/9"),
      MakeRequest("POST", "/api/orders/"),
      MakeRequest("GET", "/files/a/b/c.txt"),
      MakeRequest("GET", "/nothing/here"),
      MakeRequest("PATCH", "/api/tags/3"),
      MakeRequest("GET", "/docs"),
  };
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mux.Select(requests[i]));
    // Wraps from 9 back to 0, so the requests take equal turns.
    i = (i + 1) % requests.size();
  }
}
BENCHMARK(BM_SelectMixed);

void BM_SelectStaticFile(benchmark::State& state) {
  http::Mux mux = BuildMux();
  http::Request req = MakeRequest("GET", "/app/pub/css/app.gen.css");
  for (auto _ : state)
    benchmark::DoNotOptimize(mux.Select(req));
}
BENCHMARK(BM_SelectStaticFile);

void BM_SelectWildcards(benchmark::State& state) {
  http::Mux mux = BuildMux();
  http::Request req = MakeRequest("GET", "/api/users/42/posts/9");
  for (auto _ : state)
    benchmark::DoNotOptimize(mux.Select(req));
}
BENCHMARK(BM_SelectWildcards);

void BM_SelectThreads(benchmark::State& state) {
  // Static, so the threads share one table, built once by whichever thread arrives first; each
  // thread has its own request. The run with one thread is the baseline for the run with four.
  static http::Mux mux = BuildMux();
  http::Request req = MakeRequest("GET", "/api/products/12345");
  for (auto _ : state)
    benchmark::DoNotOptimize(mux.Select(req));
}
BENCHMARK(BM_SelectThreads)->Threads(1)->Threads(4);

}  // namespace
