/*
 * Checks the Prometheus text built from recorded requests, and the rule for which addresses may
 * serve it. Metrics is given its route patterns up front, Record adds to the counters, and Text
 * renders them all with the number of open connections passed in by the caller.
 */
#include "pkg/vorn/metrics.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

TEST(Metrics, PrometheusTextByPatternClassAndDuration) {
  vorn::Metrics metrics({"GET /notes", "POST /api/\"q\""});
  metrics.Record("GET /notes", 200, 100, 200us);
  metrics.Record("GET /notes", 204, 0, 2ms);
  metrics.Record("GET /notes", 503, 10, 2s);
  metrics.Record("POST /api/\"q\"", 201, 5, 50us);
  metrics.Record("", 404, 19, 10us);
  metrics.Record("unknown", 301, 0, 10us);  // counted with the router's answers
  // Buckets are cumulative. The 10, 10 and 50 microsecond requests fall under 0.0001, giving 3;
  // 200 microseconds makes 4 at 0.00025, 2 ms makes 5 at 0.0025, and 2 s counts only in +Inf,
  // giving 6. The bytes add up to 100 + 0 + 10 + 5 + 19 + 0 = 134.
  std::string text = metrics.Text(3);
  const char* lines[] = {
      "# TYPE vorn_requests_total counter\n",
      "vorn_requests_total{pattern=\"GET /notes\",class=\"2xx\"} 2\n",
      "vorn_requests_total{pattern=\"GET /notes\",class=\"5xx\"} 1\n",
      "vorn_requests_total{pattern=\"POST /api/\\\"q\\\"\",class=\"2xx\"} 1\n",
      "vorn_requests_total{pattern=\"\",class=\"3xx\"} 1\n",
      "vorn_requests_total{pattern=\"\",class=\"4xx\"} 1\n",
      "# TYPE vorn_request_duration_seconds histogram\n",
      "vorn_request_duration_seconds_bucket{le=\"0.0001\"} 3\n",
      "vorn_request_duration_seconds_bucket{le=\"0.00025\"} 4\n",
      "vorn_request_duration_seconds_bucket{le=\"0.0025\"} 5\n",
      "vorn_request_duration_seconds_bucket{le=\"1\"} 5\n",
      "vorn_request_duration_seconds_bucket{le=\"+Inf\"} 6\n",
      "vorn_request_duration_seconds_sum 2.00227\n",
      "vorn_request_duration_seconds_count 6\n",
      "# TYPE vorn_open_connections gauge\nvorn_open_connections 3\n",
      "# TYPE vorn_response_bytes_total counter\nvorn_response_bytes_total 134\n",
  };
  for (const char* line : lines) {
    // The newline in each expected line fixes the end of the number, so a count of 2 can't match
    // 20.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  EXPECT_EQ(text.find("class=\"1xx\""), std::string::npos);  // no empty series
}

TEST(MetricsAddress, LoopbackOnlyUnlessAllowed) {
  for (const char* loopback : {"127.0.0.1:9100", "127.8.0.1:1", "[::1]:9100", "localhost:9100"}) {
    EXPECT_TRUE(vorn::MetricsAddress(loopback, false)) << loopback;
  }
  for (const char* open :
       {":9100", "0.0.0.0:9100", "[::]:9100", "10.1.2.3:9100", "example.org:9100"}) {
    auto refused = vorn::MetricsAddress(open, false);
    ASSERT_FALSE(refused) << open;
    EXPECT_NE(refused.error().message.find("not a loopback address"), std::string::npos);
    EXPECT_TRUE(vorn::MetricsAddress(open, true)) << open;
  }
  // The flag lifts only the loopback rule: a missing or empty port is refused even with it set.
  for (const char* malformed : {"9100", "127.0.0.1:", ""}) {
    EXPECT_FALSE(vorn::MetricsAddress(malformed, true)) << malformed;
  }
}

}  // namespace
