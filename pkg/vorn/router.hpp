#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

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

// Lets clients keep the static files whose URL path starts with url_prefix ("/app/pub/img/",
// "/app/pub/fonts/a.woff2"; it must lie below kStaticPrefix) for max_age without asking
// again: "Cache-Control: public, max-age=N". The longest matching prefix counts; every other
// static file answers "no-cache" beside its validators, so a changed file is seen at once.
// For start-up, after InitRouter; a prefix outside the static route ends the process through
// the fatal log line.
void CacheStatic(std::string_view url_prefix, std::chrono::seconds max_age);

// The process-wide router, for registration during start-up (before StartServer freezes it).
// InitRouter must have run.
http::Mux& Router();

// True once the process-wide router exists and is frozen: registration time is over.
bool RouterFrozen();

// The patterns registered through Route, in order (the static route not among them).
const std::vector<std::string>& RoutePatterns();
void RecordRoutePattern(std::string_view pattern);

}  // namespace vorn
