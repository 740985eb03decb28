#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/route/home/home.hpp"
#include "pkg/gen/main.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/middleware.hpp"

namespace app {

namespace {

// The session signing key comes from the environment; it is never printed or logged.
void useSessionSecret() {
  auto source = sess::UseSecret(std::getenv("VORN_SECRET"), "VORN_SECRET");
  if (!source) logger::Fatal(source.error().message);
  if (*source == sess::SecretSource::kRandom) {
    std::puts(
        "VORN_SECRET is not set: using a random session key, sessions will not survive a "
        "restart");
    std::fflush(stdout);
  }
}

}  // namespace

void Init() {
  (void)gen::GeneratePages("app");
}

void Middleware() {
  useSessionSecret();
  vorn::AddMiddleware(sess::Middleware);
  vorn::AddMiddleware(sec::Middleware);
}

void Routes() {
  sec::Route("/{$}", {"Everyone"}, home::Index);
}

}  // namespace app
