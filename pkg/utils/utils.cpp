#include "pkg/utils/utils.hpp"

namespace utils {

void CheckArgs() {}

}  // namespace utils
