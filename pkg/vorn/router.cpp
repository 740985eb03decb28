/*
 * Keeps the process-wide router, the list of recorded route patterns and the cache rules of the
 * static route. InitRouter sets up all three anew and must come before Router and CacheStatic,
 * which otherwise end in the fatal log line. The static file server is given the same CachePolicy
 * object that CacheStatic fills later.
 */
#include "pkg/vorn/router.hpp"

#include <memory>
#include <string>

#include "pkg/http/fileserver.hpp"
#include "pkg/logger/fatal.hpp"

namespace vorn {

namespace {

// Never destroyed: handler threads may still be reading it while the process ends.
std::vector<std::string>& Patterns() {
  static std::vector<std::string> patterns;
  return patterns;
}

http::Mux*& Current() {
  static http::Mux* router = nullptr;
  return router;
}

// The static route's Cache-Control rules, shared with its file server.
std::shared_ptr<http::CachePolicy>& StaticCache() {
  static auto* cache = new std::shared_ptr<http::CachePolicy>();
  return *cache;
}

}  // namespace

void InitRouter() {
  // Deleting null does nothing on the first call; on a later one, references taken from Router()
  // before it dangle.
  delete Current();
  Current() = new http::Mux();
  Patterns().clear();
  StaticCache() = std::make_shared<http::CachePolicy>();
  auto files = http::StripPrefix(std::string(kStaticPrefix),
                                 http::FileServer(std::string(kStaticDir), StaticCache()));
  if (auto added = Current()->Handle(kStaticPattern, std::move(files)); !added) {
    logger::Fatal(added.error().message);
  }
}

void CacheStatic(std::string_view url_prefix, std::chrono::seconds max_age) {
  if (!StaticCache()) logger::Fatal("vorn: CacheStatic used before InitRouter");
  if (!url_prefix.starts_with(kStaticPrefix) || max_age.count() < 0) {
    logger::Fatal("vorn: CacheStatic: \"" + std::string(url_prefix) + "\" is not below " +
                  std::string(kStaticPrefix));
  }
  // Rules are stored relative to the static directory, matching the prefix StripPrefix removes:
  // "/app/pub/img/" becomes "img/".
  url_prefix.remove_prefix(kStaticPrefix.size());
  StaticCache()->Set(std::string(url_prefix), "public, max-age=" + std::to_string(max_age.count()));
}

http::Mux& Router() {
  if (Current() == nullptr) logger::Fatal("vorn: router used before InitRouter");
  return *Current();
}

}  // namespace vorn

namespace vorn {

bool RouterFrozen() {
  // Before InitRouter this is false rather than fatal, so SetBodyLimit and SetBodyCeiling may be
  // called earlier.
  return Current() != nullptr && Current()->Frozen();
}

const std::vector<std::string>& RoutePatterns() {
  return Patterns();
}

void RecordRoutePattern(std::string_view pattern) {
  Patterns().emplace_back(pattern);
}

}  // namespace vorn
