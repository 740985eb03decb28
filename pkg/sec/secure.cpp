/*
 * Keeps one process-wide table of roles by route pattern, filled in the same call that registers
 * the route.
 */
#include "pkg/sec/secure.hpp"

#include <utility>

#include "pkg/logger/fatal.hpp"
#include "pkg/vorn/router.hpp"

namespace sec {

namespace {

// Built on first use, so it exists even when a static initialiser calls Route.
PermissionTable& Table() {
  static PermissionTable table;
  return table;
}

}  // namespace

void Route(std::string_view pattern, std::vector<std::string> roles, vorn::RouteHandler handler) {
  if (vorn::Router().Frozen()) {
    logger::Fatal("sec: Route called after serving started");
  }
  Table().insert_or_assign(std::string(pattern), std::move(roles));
  vorn::Route(pattern, std::move(handler));
}

const PermissionTable& Permissions() {
  return Table();
}

void ResetPermissionsForTesting() {
  Table().clear();
}

}  // namespace sec
