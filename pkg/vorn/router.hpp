#pragma once

#include "pkg/http/mux.hpp"

namespace vorn {

// The static route: files of app/pub (relative to the working directory) under /app/pub/.
inline constexpr std::string_view kStaticPattern = "GET /app/pub/";
inline constexpr std::string_view kStaticPrefix = "/app/pub/";
inline constexpr std::string_view kStaticDir = "app/pub";

// Creates the process-wide router (replacing any earlier one) with the static route
// "GET /app/pub/" over app/pub. A refused registration ends the process through the fatal log
// line with the router's message.
void InitRouter();

// The process-wide router, for registration during start-up (before StartServer freezes it).
// InitRouter must have run.
http::Mux& Router();

}  // namespace vorn
