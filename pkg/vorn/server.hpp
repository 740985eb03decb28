#pragma once

#include <string>

#include "pkg/http/mux.hpp"

namespace vorn {

// Adds a line that StartServer prints right after "Server Running", for what start-up found
// that an operator must not miss (lines are printed in the order they were added). Start-up
// only: the lines are read once, when the server starts.
void AddStartNotice(std::string line);

// How the server hands a request to the router: the router's own 404 and 405 go to the
// application's error pages when it registered them (error_pages.hpp).
void ServeRouted(const http::Mux& router, http::ResponseWriter& w, http::Request& r);

// Prints "Server Running" and serves HTTP on ":" + the port argument with the process-wide
// router, which is frozen first. SIGINT or SIGTERM stop it gracefully and it returns; a
// listen failure ends the process through the fatal log line "Server error: " + the failure.
void StartServer();

}  // namespace vorn
