/*
 * Runs startup in a fixed order: signals and arguments first, then application, router,
 * development mode, middleware and routes, with the server last.
 */
#include "app/app.hpp"
#include "pkg/http/reload.hpp"
#include "pkg/render/development.hpp"
#include "pkg/utils/args.hpp"
#include "pkg/utils/utils.hpp"
#include "pkg/vorn/router.hpp"
#include "pkg/vorn/server.hpp"

int main(int argc, char** argv) {
  http::IgnoreOperatorSignals();
  utils::SetArgs(argc, argv);
  utils::CheckArgs();
  app::Init();
  vorn::InitRouter();
  render::StartDevelopmentMode("app");
  app::Middleware();
  app::Routes();
  vorn::StartServer();
}
