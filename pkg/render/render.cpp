#include "pkg/render/render.hpp"

#include "pkg/http/error_reply.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/render/global.hpp"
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
  const std::string path = GeneratedPath(fp, caller);
  global(req, props, funcs);
  auto page = TemplateCache::Get(BaseName(path), path, funcs);
  if (!page) return std::unexpected(page.error());
  return TemplateCache::Execute(**page, funcs, props);
}

// The message with its line ends and other control bytes written as \xHH, so that it prints
// as one line.
std::string OnOneLine(std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(message.size());
  for (char c : message) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

void Send(vorn::Res res, const errors::Result<std::string>& page) {
  if (!page) {
    // A page that failed to render is an error, not a page. Its message names files of the
    // server (absolute paths of the source tree) and stays with the operator.
    logger::PrintOut(OnOneLine(page.error().message));
    http::Error(*res.w, "Internal Server Error", 500);
    return;
  }
  res.Send(*page);
}

std::string GeneratedPath(std::string_view fp, const std::source_location& caller) {
  std::string path(fp);
  if (path.find("app/") == std::string::npos) path = utils::Cwd(caller) + "/" + path;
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
