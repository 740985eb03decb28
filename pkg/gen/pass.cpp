#include <utility>

#include "pkg/gen/passes.hpp"

namespace gen {

errors::Result<> walk(const std::string& path, const std::optional<FileInfo>& info,
                      const std::optional<errors::Error>& error, FileStep processFile) {
  if (error) return std::unexpected(*error);
  if (info && info->isDir) return {};
  return processFile(path);
}

errors::Result<> runPass(const std::string& dir, FileStep processFile) {
  return Walk(dir, [processFile](const std::string& path, const std::optional<FileInfo>& info,
                                 const std::optional<errors::Error>& error) {
    return walk(path, info, error, processFile);
  });
}

}  // namespace gen
