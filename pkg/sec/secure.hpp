#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/vorn/middleware.hpp"

namespace sec {

// Route pattern (exactly as registered) to the roles that may use it. An empty list, or no
// entry, leaves the route open. Filled during start-up only.
using PermissionTable = std::map<std::string, std::vector<std::string>, std::less<>>;

// Records roles for pattern, replacing an earlier entry, then registers the route with
// vorn::Route. Start-up only: once the router is frozen this ends the process through the
// fatal log line.
void Route(std::string_view pattern, std::vector<std::string> roles, vorn::RouteHandler handler);

// The table, for reading.
const PermissionTable& Permissions();

// Empties the table. Tests only.
void ResetPermissionsForTesting();

}  // namespace sec
