#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/route/home/home.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/origins.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/middleware.hpp"

namespace app {

namespace {

// The session signing keys come from the environment; they are never printed or logged. The
// previous key, while a key change rolls out, only verifies.
void useSessionSecret() {
  auto source = sess::UseSecret(std::getenv("VORN_SECRET"), "VORN_SECRET");
  if (!source) logger::Fatal(source.error().message);
  auto previous =
      sess::UsePreviousSecret(std::getenv("VORN_SECRET_PREVIOUS"), "VORN_SECRET_PREVIOUS");
  if (!previous) logger::Fatal(previous.error().message);
  if (*source == sess::SecretSource::kRandom) {
    std::puts(
        "VORN_SECRET is not set: using a random session key, sessions will not survive a "
        "restart");
    std::fflush(stdout);
  }
}

// Origins whose pages may post to this application besides its own, from the environment.
void useTrustedOrigins() {
  const char* list = std::getenv("VORN_TRUSTED_ORIGINS");
  if (list == nullptr) return;
  if (auto trusted = sec::TrustOrigins(list); !trusted) {
    logger::Fatal("VORN_TRUSTED_ORIGINS: " + trusted.error().message);
  }
}

}  // namespace

void Init() {
  render::GeneratePages("app");
}

void Middleware() {
  useSessionSecret();
  useTrustedOrigins();
  vorn::AddMiddleware(sess::Middleware);
  vorn::AddMiddleware(sec::Middleware);
}

void Routes() {
  sec::Route("/{$}", {"Everyone"}, home::Index);
}

}  // namespace app
