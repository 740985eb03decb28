#include "app/app.hpp"
#include "pkg/utils/args.hpp"
#include "pkg/utils/utils.hpp"
#include "pkg/vorn/router.hpp"
#include "pkg/vorn/server.hpp"

int main(int argc, char** argv) {
  utils::SetArgs(argc, argv);
  utils::CheckArgs();
  app::Init();
  vorn::InitRouter();
  app::Middleware();
  app::Routes();
  vorn::StartServer();
}
