#include "pkg/gen/img/variant.hpp"

namespace img {

namespace {

// The last element of a "/"-separated path: trailing slashes dropped, "." for the empty path
// and "/" for a path made only of slashes.
std::string_view lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (path == "/") return path;
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The part of the source's file name before its first dot: "photo" for "photo.large.jpg".
std::string_view stem(std::string_view src) {
  const std::string_view name = lastElement(src);
  return name.substr(0, name.find('.'));
}

}  // namespace

std::string SourcePath(std::string_view src, std::string_view dir) {
  std::string path;
  if (src.find("app/") != std::string_view::npos) {
    path = src;
  } else {
    path.append(dir).append("/").append(src);
  }
  if (const auto at = path.find("/app/"); at != std::string::npos) path.replace(at, 5, "app/");
  return path;
}

std::string VariantPath(std::string_view src, const VariantOptions& options) {
  std::string path = "app/pub/gen/";
  path.append(stem(src));
  for (const std::string* value :
       {&options.w, &options.h, &options.cx, &options.cy, &options.cw, &options.ch, &options.q}) {
    path += *value;
  }
  return path + ".webp";
}

std::vector<std::string> ConverterArgs(const std::string& source, const VariantOptions& options,
                                       const std::string& variant) {
  std::vector<std::string> args{source, "-auto-orient"};
  if (!options.w.empty() || !options.h.empty()) {
    args.push_back("-resize");
    args.push_back(options.w + "x" + options.h);
  }
  args.push_back("-crop");
  args.push_back(options.cw + "x" + options.ch + "+" + options.cx + "+" + options.cy);
  if (!options.q.empty()) {
    args.push_back("-quality");
    args.push_back(options.q);
  }
  args.push_back(variant);
  return args;
}

}  // namespace img
