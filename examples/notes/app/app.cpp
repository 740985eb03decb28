#include "app/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/route/account/account.hpp"
#include "app/route/api/api.hpp"
#include "app/route/errors/errors.hpp"
#include "app/route/events/events.hpp"
#include "app/route/notes/notes.hpp"
#include "app/route/search/search.hpp"
#include "app/route/upload/upload.hpp"
#include "app/store/users.hpp"
#include "pkg/logger/fatal.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/sec/middleware.hpp"
#include "pkg/sec/secure.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/sess/restore.hpp"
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
  // A log out ends every copy of the user's token, and roles come from the user table.
  store::TheUsers().Load();
  sess::SetRestoreCheck(
      [](sess::Sess& restored) { return store::TheUsers().CheckRestored(restored); });
  vorn::AddMiddleware(sess::Middleware);
  vorn::AddMiddleware(sec::Middleware);
  vorn::SetErrorPage(404, pages::NotFound);
  vorn::SetErrorPage(403, account::Forbidden);
  vorn::SetBodyCeiling(upload::kLargestUpload);
}

// A route that needs a logged-in user lists the role "User"; the admin page "Admin".
void Routes() {
  sec::Route("GET /login", {"Everyone"}, account::LoginPage);
  sec::Route("POST /login", {"Everyone"}, account::Login);
  sec::Route("POST /logout", {"Everyone"}, account::Logout);
  sec::Route("GET /admin", {"Admin"}, account::Admin);
  sec::Route("GET /{$}", {"Everyone"}, notes::Home);
  sec::Route("GET /notes", {"Everyone"}, notes::List);
  sec::Route("POST /notes", {"Everyone"}, notes::Create);
  sec::Route("GET /api/notes/{id}", {"Everyone"}, api::Get);
  sec::Route("POST /api/notes", {"User"}, api::Create);
  sec::Route("GET /search", {"Everyone"}, search::Page);
  sec::Route("GET /upload", {"Everyone"}, upload::Page);
  sec::Route("POST /upload", {"Everyone"}, upload::Receive);
  sec::Route("GET /events", {"Everyone"}, events::Stream);
}

}  // namespace app
