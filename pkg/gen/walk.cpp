/*
 * Turns a directory tree into a sequence of callback calls, using lstat for each entry and a
 * sorted name list for each directory. Walk looks up the root and passes it to walkEntry, which
 * visits an entry before its children and calls itself for each child it can look up. System
 * failures are handed to the callback, and its result alone decides whether the walk goes on.
 */
#include "pkg/gen/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "pkg/errors/system.hpp"
#include "pkg/gen/files.hpp"

namespace gen {
namespace {

std::string baseName(const std::string& path) {
  // "a/b" gives "b"; a path that ends in a slash gives an empty name.
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

errors::Result<FileInfo> statEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errors::Fail(errors::SystemFailure("lstat", path, errno));
  return FileInfo{baseName(path), S_ISDIR(st.st_mode), S_ISLNK(st.st_mode),
                  static_cast<std::uint32_t>(st.st_mode), static_cast<std::int64_t>(st.st_size)};
}

errors::Result<std::vector<std::string>> sortedNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errors::Fail(errors::SystemFailure("open", path, errno));
  // The names are gathered and the directory closed before any child is visited, so a deep tree
  // does not hold one open directory per level.
  std::vector<std::string> names;
  int failure = 0;
  while (true) {
    // readdir returns null both at the end and on failure; only errno, cleared before the call,
    // tells the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      failure = errno;
      break;
    }
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  if (failure != 0) return errors::Fail(errors::SystemFailure("readdirent", path, failure));
  // std::string compares as unsigned bytes (char_traits<char>::lt), which is byte order.
  std::sort(names.begin(), names.end());
  return names;
}

errors::Result<> walkEntry(const std::string& path, const FileInfo& info, const WalkFunc& visit) {
  if (!info.isDir) return visit(path, info, std::nullopt);
  if (auto result = visit(path, info, std::nullopt); !result) return result;
  auto names = sortedNames(path);
  // If the callback accepts the listing's failure, the walk goes on with the next sibling.
  if (!names) return visit(path, info, names.error());
  for (const std::string& name : *names) {
    std::string child = path + "/" + name;
    auto childInfo = statEntry(child);
    errors::Result<> result = childInfo ? walkEntry(child, *childInfo, visit)
                                        : visit(child, std::nullopt, childInfo.error());
    if (!result) return result;
  }
  return {};
}

}  // namespace

errors::Result<> Walk(const std::string& root, const WalkFunc& visit) {
  auto info = statEntry(root);
  if (!info) return visit(root, std::nullopt, info.error());
  return walkEntry(root, *info, visit);
}

}  // namespace gen
