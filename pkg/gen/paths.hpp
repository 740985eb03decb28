#pragma once

#include <string>
#include <string_view>

// The naming rules of generated templates. They test the whole path, directory names
// included, not only the file name's ending.
namespace gen {

// A path that contains ".gen.tpl".
inline bool IsGeneratedTemplate(std::string_view path) {
  return path.find(".gen.tpl") != std::string_view::npos;
}

// A path that contains ".tpl" and not ".gen.tpl".
inline bool IsPageTemplate(std::string_view path) {
  return path.find(".tpl") != std::string_view::npos && !IsGeneratedTemplate(path);
}

// The path with its first ".tpl" replaced by ".gen.tpl"; unchanged when it holds no ".tpl".
inline std::string GeneratedPath(std::string_view path) {
  std::string out(path);
  if (std::size_t at = out.find(".tpl"); at != std::string::npos) out.replace(at, 4, ".gen.tpl");
  return out;
}

}  // namespace gen
