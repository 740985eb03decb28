#include "app/app.hpp"

#include "pkg/gen/main.hpp"

namespace app {

void Init() { (void)gen::GeneratePages("app"); }

void Middleware() {}

void Routes() {}

}  // namespace app
