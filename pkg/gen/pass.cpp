/*
 * Carries the generator's passes over a directory: runPass binds a pass's step into the walk
 * callback, and walk filters what reaches it. Failed writes that must not stop a pass collect in
 * one file-level variable until takeWriteFailure empties it.
 */
#include <utility>

#include "pkg/gen/origin.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/print.hpp"

namespace gen {
namespace {

// Has no lock, so failures must be kept and taken from one thread at a time.
std::optional<errors::Error> firstWriteFailure;

}  // namespace

void keepWriteFailure(const errors::Result<>& written) {
  if (written) return;
  PrintLine(written.error().message);
  if (!firstWriteFailure) firstWriteFailure = written.error();
}

std::optional<errors::Error> takeWriteFailure() {
  return std::exchange(firstWriteFailure, std::nullopt);
}

errors::Error withElementOrigin(errors::Error failure, const std::string& path,
                                std::string_view tag, const std::string& src) {
  // When the same src occurs several times in the page's files, the first occurrence is the one
  // named.
  const auto origin = ElementOrigin(AuthorFilesOf(PageTemplateOf(path)), tag, src);
  if (origin) {
    failure.message +=
        " (<" + std::string(tag) + " src=\"" + src + "\"> in " + ToString(*origin) + ")";
  }
  return failure;
}

errors::Result<> walk(const std::string& path, const std::optional<FileInfo>& info,
                      const std::optional<errors::Error>& error, FileStep processFile) {
  if (error) return std::unexpected(*error);
  // An entry without info is not taken for a directory and still reaches processFile.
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
