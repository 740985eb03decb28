#include "pkg/vorn/router.hpp"

namespace vorn {

void InitRouter() {}

}  // namespace vorn
