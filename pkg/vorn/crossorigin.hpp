#pragma once

#include "pkg/http/crossorigin.hpp"

namespace vorn {

// The cross-origin protection every route registered with Route runs before its middleware:
// an unsafe request it refuses is answered 403 with the reason, and neither the middleware nor
// the handler runs. Trusted origins and exempt patterns are added during start-up only (see
// sec::TrustOrigin), before the server starts; requests read it without locks.
http::CrossOriginProtection& CrossOrigin();

}  // namespace vorn
