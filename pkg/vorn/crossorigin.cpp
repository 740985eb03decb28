/*
 * Holds the one cross-origin protection of the process, built on the first call.
 */
#include "pkg/vorn/crossorigin.hpp"

namespace vorn {

http::CrossOriginProtection& CrossOrigin() {
  static http::CrossOriginProtection protection;
  return protection;
}

}  // namespace vorn
