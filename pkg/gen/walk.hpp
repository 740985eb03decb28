#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pkg/errors/error.hpp"

namespace gen {

// What the walk knows of an entry, from lstat: a symbolic link is not a directory.
struct FileInfo {
  std::string name;  // the last element of the path
  bool isDir = false;
  bool isSymlink = false;
  std::uint32_t mode = 0;  // st_mode
  std::int64_t size = 0;
};

// Called for every entry: the walk's path ("dir/sub/name"), the entry's information when it
// could be read, and the failure the walk met at this entry, if any. A directory that cannot
// be listed is reported twice: first normally, then with the listing's failure.
using WalkFunc =
    std::function<errors::Result<>(const std::string& path, const std::optional<FileInfo>& info,
                                   const std::optional<errors::Error>& error)>;

// Walks root depth first: root itself, then each directory's entries sorted by byte value,
// descending into a subdirectory before its next sibling, never following symbolic links.
// The first failure the callback returns stops the walk and is its result.
errors::Result<> Walk(const std::string& root, const WalkFunc& visit);

}  // namespace gen
