#include "pkg/vorn/server.hpp"

namespace vorn {

void StartServer() {}

}  // namespace vorn
