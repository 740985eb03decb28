#pragma once

namespace vorn {

// Prints "Server Running" and serves HTTP on ":" + the port argument until stopped.
void StartServer();

}  // namespace vorn
