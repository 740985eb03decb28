#pragma once

namespace vorn {

// Prints "Server Running" and serves HTTP on ":" + the port argument with the process-wide
// router, which is frozen first. SIGINT or SIGTERM stop it gracefully and it returns; a
// listen failure ends the process through the fatal log line "Server error: " + the failure.
void StartServer();

}  // namespace vorn
