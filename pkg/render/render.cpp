#include "pkg/render/render.hpp"

#include <mutex>
#include <shared_mutex>

#include "pkg/gen/origin.hpp"
#include "pkg/http/error_reply.hpp"
#include "pkg/logger/line.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/render/global.hpp"
#include "pkg/render/live.hpp"
#include "pkg/render/overlay.hpp"
#include "pkg/render/template_cache.hpp"
#include "pkg/utils/utils.hpp"

namespace render {

namespace {

std::string ReplaceFirst(std::string text, std::string_view from, std::string_view to) {
  if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

errors::Result<std::string> Render(std::string_view fp, vorn::Req& req, Props& props, Funcs& funcs,
                                   const std::source_location& caller) {
  std::shared_lock<std::shared_mutex> pages;
  if (DevelopmentMode()) pages = std::shared_lock(PagesLock());
  if (auto failed = GenerationFailure()) return errors::Fail(PagesNotServedLine(*failed));
  const std::string path = GeneratedPath(fp, caller);
  global(req, props, funcs);
  auto page = TemplateCache::Get(BaseName(path), path, funcs);
  if (!page) return errors::Fail(gen::WithOrigin(page.error().message, path));
  auto text = TemplateCache::Execute(**page, funcs, props);
  if (!text) return errors::Fail(gen::WithOrigin(text.error().message, path));
  return text;
}

// In development mode a failure is a page of its own: the message over the author's source,
// and the reload script that replaces it once the next regeneration succeeds.
void answerFailure(vorn::Res res, const std::string& message) {
  if (!DevelopmentMode()) {
    http::Error(*res.w, "Internal Server Error", 500);
    return;
  }
  res.Header("Content-Type", "text/html; charset=utf-8");
  res.Header("Cache-Control", "no-store");
  res.Status(500);
  res.Send(overlay::FailurePage(message, live::Latest().number));
}

}  // namespace

void Send(vorn::Res res, const errors::Result<std::string>& page) {
  // Said once after "Server Running", not again for every request.
  if (auto failed = GenerationFailure()) {
    answerFailure(res, PagesNotServedLine(*failed));
    return;
  }
  if (!page) {
    // A page that failed to render is an error, not a page. Its message names files of the
    // server and stays with the operator, except in development mode.
    logger::PrintOut(logger::OneLine(page.error().message));
    answerFailure(res, page.error().message);
    return;
  }
  // A page that starts with <main> or <section> would be sniffed as text.
  if (res.w->Status() == 0 && !res.w->header().Has("Content-Type")) {
    res.Header("Content-Type", "text/html; charset=utf-8");
  }
  if (DevelopmentMode() && res.w->header().Get("Content-Type").starts_with("text/html")) {
    res.Send(overlay::WithReloadScript(*page, live::Latest().number));
    return;
  }
  res.Send(*page);
}

std::string GeneratedPath(std::string_view fp, const std::source_location& caller) {
  return GeneratedPathFrom(fp, utils::Cwd(caller));
}

// The program may run far from the tree it was built in, with only its app/ directory beside
// it, so a handler's directory is taken below app/ in the working directory when it lies in one.
std::string GeneratedPathFrom(std::string_view fp, std::string_view sourceDir) {
  std::string path(fp);
  if (path.find("app/") == std::string::npos) {
    std::string dir(sourceDir);
    const std::string withSlash = dir + "/";
    if (const size_t at = withSlash.rfind("/app/"); at != std::string::npos) {
      dir = withSlash.substr(at + 1, withSlash.size() - at - 2);
    }
    path = dir + "/" + path;
  }
  return ReplaceFirst(std::move(path), ".tpl", ".gen.tpl");
}

errors::Result<std::string> Template(std::string_view fp, vorn::Req& req,
                                     const std::source_location& caller) {
  Props props;
  Funcs funcs;
  return Render(fp, req, props, funcs, caller);
}

errors::Result<std::string> Template(std::string_view fp, vorn::Req& req, Props& props,
                                     const std::source_location& caller) {
  Funcs funcs;
  return Render(fp, req, props, funcs, caller);
}

errors::Result<std::string> Template(std::string_view fp, vorn::Req& req, Props& props,
                                     Funcs& funcs, const std::source_location& caller) {
  return Render(fp, req, props, funcs, caller);
}

}  // namespace render
