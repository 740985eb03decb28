// The entry point of an application built with vorn_add_app: the program's start-up order
// around the three functions the application defines (its app.hpp declares them the same way).

#include "pkg/http/reload.hpp"
#include "pkg/utils/args.hpp"
#include "pkg/utils/utils.hpp"
#include "pkg/vorn/router.hpp"
#include "pkg/vorn/server.hpp"

namespace app {
void Init();        // generates the application's pages under app/
void Middleware();  // registers its middleware chain
void Routes();      // registers its routes
}  // namespace app

int main(int argc, char** argv) {
  http::IgnoreOperatorSignals();
  utils::SetArgs(argc, argv);
  utils::CheckArgs();
  app::Init();
  vorn::InitRouter();
  app::Middleware();
  app::Routes();
  vorn::StartServer();
}
