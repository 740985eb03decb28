#include "pkg/vorn/router.hpp"

#include <string>

#include "pkg/http/fileserver.hpp"
#include "pkg/logger/fatal.hpp"

namespace vorn {

namespace {

// Never destroyed: handler threads may still be reading it while the process ends.
http::Mux*& Current() {
  static http::Mux* router = nullptr;
  return router;
}

}  // namespace

void InitRouter() {
  delete Current();
  Current() = new http::Mux();
  auto files =
      http::StripPrefix(std::string(kStaticPrefix), http::FileServer(std::string(kStaticDir)));
  if (auto added = Current()->Handle(kStaticPattern, std::move(files)); !added) {
    logger::Fatal(added.error().message);
  }
}

http::Mux& Router() {
  if (Current() == nullptr) logger::Fatal("vorn: router used before InitRouter");
  return *Current();
}

}  // namespace vorn
