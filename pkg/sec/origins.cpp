/*
 * Adds trusted origins and exempt patterns to the shared cross-origin protection. Every change
 * goes through one helper that checks the router is not yet frozen.
 */
#include "pkg/sec/origins.hpp"

#include "pkg/logger/fatal.hpp"
#include "pkg/vorn/crossorigin.hpp"
#include "pkg/vorn/router.hpp"

namespace sec {

namespace {

http::CrossOriginProtection& Protection(std::string_view caller) {
  if (vorn::Router().Frozen()) {
    logger::Fatal("sec: " + std::string(caller) + " called after serving started");
  }
  return vorn::CrossOrigin();
}

bool IsSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t';
}

}  // namespace

errors::Result<> TrustOrigin(std::string_view origin) {
  return Protection("TrustOrigin").AddTrustedOrigin(origin);
}

errors::Result<> TrustOrigins(std::string_view list) {
  std::size_t at = 0;
  while (at < list.size()) {
    if (IsSeparator(list[at])) {
      ++at;
      continue;
    }
    // Separators are skipped above, so no empty entry reaches TrustOrigin. For "x, yz" the entries
    // are substr(0, 1) and substr(3, 2).
    std::size_t end = at;
    while (end < list.size() && !IsSeparator(list[end]))
      ++end;
    if (auto trusted = TrustOrigin(list.substr(at, end - at)); !trusted) return trusted;
    at = end;
  }
  return {};
}

errors::Result<> ExemptFromOriginCheck(std::string_view pattern) {
  return Protection("ExemptFromOriginCheck").AddExemptPattern(pattern);
}

}  // namespace sec
