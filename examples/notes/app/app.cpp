#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/route/api/api.hpp"
#include "app/route/errors/errors.hpp"
#include "app/route/events/events.hpp"
#include "app/route/notes/notes.hpp"
#include "app/route/search/search.hpp"
#include "app/route/upload/upload.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/vorn/error_pages.hpp"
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
  render::GeneratePages("app");
}

void Middleware() {
  useSessionSecret();
  vorn::AddMiddleware(sess::Middleware);
  vorn::AddMiddleware(sec::Middleware);
  vorn::SetErrorPage(404, pages::NotFound);
}

// Every route is open to everyone; a route that needs a signed-in user lists its role here.
void Routes() {
  sec::Route("GET /{$}", {"Everyone"}, notes::Home);
  sec::Route("GET /notes", {"Everyone"}, notes::List);
  sec::Route("POST /notes", {"Everyone"}, notes::Create);
  sec::Route("GET /api/notes/{id}", {"Everyone"}, api::Get);
  sec::Route("POST /api/notes", {"Everyone"}, api::Create);
  sec::Route("GET /search", {"Everyone"}, search::Page);
  sec::Route("GET /upload", {"Everyone"}, upload::Page);
  sec::Route("POST /upload", {"Everyone"}, upload::Receive);
  sec::Route("GET /events", {"Everyone"}, events::Stream);
}

}  // namespace app
