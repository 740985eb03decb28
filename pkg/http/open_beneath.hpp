#pragma once

#include <string>

namespace http {

// Opens the file rel (relative; "" is dir itself) for reading without resolving anything
// outside dir: symbolic links that stay inside are followed, a path that would leave dir
// fails with EXDEV (or ELOOP). Answers the descriptor, or -errno. Uses openat2 with
// RESOLVE_BENEATH; where the kernel or a sandbox refuses that call, falls back to
// OpenBeneathByRealPath.
int OpenBeneath(const std::string& dir, const std::string& rel);

// The fallback: resolves the real path and opens it only when it lies inside dir's real path.
int OpenBeneathByRealPath(const std::string& dir, const std::string& rel);

}  // namespace http
