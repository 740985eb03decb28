/*
 * Counts answered requests and prints the counts as Prometheus text. The constructor fixes the set
 * of routes, so afterwards Record only looks up index_ and adds to atomics, and may run on several
 * threads at once. Text reads the same atomics one by one, so a request recorded meanwhile may
 * show in some metrics and not yet in others. MetricsAddress checks where the text may be served,
 * and OpenConnections counts sockets for the gauge.
 */
#include "pkg/vorn/metrics.hpp"

#include <arpa/inet.h>

#include <cstdio>
#include <fstream>

namespace vorn {

namespace {

// A raw quote would end the label early and a raw newline the whole line; other bytes but the
// backslash pass unchanged.
void AppendLabelValue(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

std::string Seconds(double value) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%.9g", value);
  return std::string(text, static_cast<std::size_t>(n));
}

bool IsLoopback(std::string_view host) {
  if (host == "localhost") return true;
  std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  // Names other than localhost are not looked up, and the empty host ends here too.
  return false;
}

std::uint64_t CountInTable(const char* table, int port) {
  // A table that cannot be opened gives no lines and so counts as 0.
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  std::uint64_t count = 0;
  while (std::getline(in, line)) {
    // "  0: 0100007F:0BB8 0100007F:D2F4 01 ...": local address:port, remote, state.
    char local[64];
    char remote[64];
    unsigned state = 0;
    // The width 63 leaves room for the terminating zero in the 64-byte arrays.
    if (std::sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3) continue;
    std::string_view address = local;
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) continue;
    unsigned local_port = 0;
    // The port is hexadecimal: 0BB8 is 3000.
    if (std::sscanf(local + colon + 1, "%x", &local_port) != 1) continue;
    constexpr unsigned kEstablished = 0x01;
    constexpr unsigned kCloseWait = 0x08;
    if (static_cast<int>(local_port) == port && (state == kEstablished || state == kCloseWait)) {
      ++count;
    }
  }
  return count;
}

}  // namespace

Metrics::Metrics(const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    auto route = std::make_unique<Route>();
    route->pattern = pattern;
    routes_.push_back(std::move(route));
  }
  routes_.push_back(std::make_unique<Route>());
  // The keys are views into each Route's own pattern. The Routes sit behind unique_ptr and are
  // never removed, so the views stay valid. A repeated pattern keeps its first Route.
  for (auto& route : routes_)
    index_.emplace(route->pattern, route.get());
}

void Metrics::Record(std::string_view pattern, int status, std::uint64_t bytes,
                     std::chrono::nanoseconds duration) {
  auto found = index_.find(pattern);
  Route& route = found == index_.end() ? *routes_.back() : *found->second;
  // For 404 this gives 3, the slot printed as 4xx. A status outside 100 to 599 is counted as 5xx.
  int cls = status / 100 - 1;
  if (cls < 0 || cls > 4) cls = 4;
  route.by_class[static_cast<std::size_t>(cls)].fetch_add(1, std::memory_order_relaxed);

  double seconds = std::chrono::duration<double>(duration).count();
  std::size_t bucket = 0;
  // A bound belongs to its own bucket: 0.0007 s stops at index 3 (0.001), and 2 s passes all
  // twelve bounds and lands in the last bucket.
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket])
    ++bucket;
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  duration_ns_.fetch_add(static_cast<std::uint64_t>(duration.count()), std::memory_order_relaxed);
  bytes_.fetch_add(bytes, std::memory_order_relaxed);
}

std::string Metrics::Text(std::uint64_t open_connections) const {
  std::string out;
  out += "# HELP vorn_requests_total Requests answered, by route pattern and status class.\n";
  out += "# TYPE vorn_requests_total counter\n";
  for (const auto& route : routes_) {
    for (std::size_t cls = 0; cls < route->by_class.size(); ++cls) {
      std::uint64_t n = route->by_class[cls].load(std::memory_order_relaxed);
      if (n == 0) continue;
      out += "vorn_requests_total{pattern=\"";
      AppendLabelValue(out, route->pattern);
      out += "\",class=\"" + std::to_string(cls + 1) + "xx\"} " + std::to_string(n) + "\n";
    }
  }
  out +=
      "# HELP vorn_request_duration_seconds Time from a request's arrival at its handler to "
      "the handler's return.\n";
  out += "# TYPE vorn_request_duration_seconds histogram\n";
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    // An le line counts everything up to its bound, while buckets_ holds separate counts: 3, 2, 0
    // prints as 3, 5, 5.
    cumulative += buckets_[i].load(std::memory_order_relaxed);
    std::string le = i < kBuckets.size() ? Seconds(kBuckets[i]) : "+Inf";
    out += "vorn_request_duration_seconds_bucket{le=\"" + le + "\"} " + std::to_string(cumulative) +
           "\n";
  }
  out += "vorn_request_duration_seconds_sum " +
         Seconds(static_cast<double>(duration_ns_.load(std::memory_order_relaxed)) / 1e9) + "\n";
  // Taken from the buckets just read, so it equals the +Inf line even while Record runs.
  out += "vorn_request_duration_seconds_count " + std::to_string(cumulative) + "\n";
  out += "# HELP vorn_open_connections Client connections open now.\n";
  out += "# TYPE vorn_open_connections gauge\n";
  out += "vorn_open_connections " + std::to_string(open_connections) + "\n";
  out += "# HELP vorn_response_bytes_total Response body bytes written by handlers.\n";
  out += "# TYPE vorn_response_bytes_total counter\n";
  out +=
      "vorn_response_bytes_total " + std::to_string(bytes_.load(std::memory_order_relaxed)) + "\n";
  return out;
}

errors::Result<std::string> MetricsAddress(std::string_view setting, bool allow_public) {
  std::size_t colon = setting.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == setting.size()) {
    return errors::Fail("VORN_METRICS=" + std::string(setting) + ": want ADDR:PORT");
  }
  std::string_view host = setting.substr(0, colon);
  // The setting [::1]:9100 splits at its last colon, and the check gets ::1 without brackets; the
  // returned setting keeps them.
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (!allow_public && !IsLoopback(host)) {
    return errors::Fail("VORN_METRICS=" + std::string(setting) +
                        ": not a loopback address (set VORN_METRICS_PUBLIC=1 to serve metrics "
                        "on it)");
  }
  return std::string(setting);
}

std::uint64_t OpenConnections(int port) {
  // An IPv6 socket that also takes IPv4 clients has them listed in tcp6, so both tables are
  // needed.
  return CountInTable("/proc/self/net/tcp", port) + CountInTable("/proc/self/net/tcp6", port);
}

}  // namespace vorn
