/*
 * Holds the process-wide restore check in a function-local static, empty until set, with no
 * locking.
 */
#include "pkg/sess/restore.hpp"

#include <utility>

namespace sess {

namespace {

RestoreCheck& Check() {
  static RestoreCheck check;
  return check;
}

}  // namespace

void SetRestoreCheck(RestoreCheck check) {
  Check() = std::move(check);
}

const RestoreCheck& CurrentRestoreCheck() {
  return Check();
}

}  // namespace sess
