#pragma once

// Request metrics in the Prometheus text format (version 0.0.4):
//
//   vorn_requests_total{pattern="GET /notes",class="2xx"} 12
//   vorn_request_duration_seconds_bucket{le="0.001"} 10   ... _sum, _count
//   vorn_open_connections 3
//   vorn_response_bytes_total 52114
//
// Requests are counted by the route pattern that served them (empty for the router's own
// answers) and the class of their status. Recording takes no lock.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/errors/error.hpp"

namespace vorn {

class Metrics {
 public:
  // The patterns requests can be counted under; others are counted under "".
  explicit Metrics(const std::vector<std::string>& patterns);

  void Record(std::string_view pattern, int status, std::uint64_t bytes,
              std::chrono::nanoseconds duration);
  // The text of every metric, open_connections as the gauge's value.
  std::string Text(std::uint64_t open_connections) const;

  // Upper bounds of the duration buckets, in seconds.
  static constexpr std::array<double, 12> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   0.5,    1.0};

 private:
  struct Route {
    std::string pattern;
    std::array<std::atomic<std::uint64_t>, 5> by_class{};  // 1xx .. 5xx
  };
  std::vector<std::unique_ptr<Route>> routes_;  // the last one is ""
  std::unordered_map<std::string_view, Route*> index_;
  std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets_{};  // the last: +Inf
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> duration_ns_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

// Where the metrics listener goes: VORN_METRICS's "ADDR:PORT" ("127.0.0.1:9100",
// "[::1]:9100", "localhost:9100"). Anything but a loopback address is refused unless
// allow_public; an empty host means every interface.
errors::Result<std::string> MetricsAddress(std::string_view setting, bool allow_public);

// The TCP connections open to the local port, from /proc/net/tcp and tcp6: those established
// and those the client has closed but the server not yet.
std::uint64_t OpenConnections(int port);

}  // namespace vorn
