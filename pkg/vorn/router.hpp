#pragma once

namespace vorn {

// Creates the process-wide router with the static route "GET /app/pub/" over app/pub.
void InitRouter();

}  // namespace vorn
