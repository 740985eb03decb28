/*
 * Keeps parsed templates in a process-wide map and lends each execution its own functions. Get
 * compares a file's current stamp with the stored one and parses again on a difference. Parsing
 * binds trampolines rather than the caller's functions, so a cached page holds nothing of the
 * request that first caused it to be parsed. Execute points a thread-local at the current
 * functions, and the trampolines look them up there by name, so the map given to Execute needs the
 * names given to Get.
 */
#include "pkg/render/template_cache.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <tuple>

namespace render {

namespace {

// The functions of the rendering that runs on this thread, read by the trampolines.
thread_local const tmpl::FuncMap* current_funcs = nullptr;

// All four fields must match. A file replaced by renaming another over it normally shows a new
// inode even when size and time are equal.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct Entry {
  FileStamp stamp;
  std::shared_ptr<const tmpl::html::Template> page;
};

std::shared_mutex cache_mutex;
std::map<std::string, Entry, std::less<>> cache;

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.mtime_ns =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return true;
}

// Key: the path, then every function name, each closed by a NUL (neither can hold one).
std::string KeyOf(const std::string& name, const std::string& path, const tmpl::FuncMap& funcs) {
  // For one function the key is path, NUL, name, NUL, "HasRole". The function names belong to it
  // because the parsed page is bound to trampolines for exactly those names.
  std::string key = path;
  key.push_back('\0');
  key += name;
  for (const auto& [func_name, func] : funcs) {
    key.push_back('\0');
    key += func_name;
  }
  return key;
}

tmpl::FuncMap Trampolines(const tmpl::FuncMap& funcs) {
  tmpl::FuncMap trampolines;
  for (const auto& [func_name, func] : funcs) {
    // Captures the name by value, since the page may stay cached long after funcs is gone.
    trampolines[func_name] =
        [func_name](std::span<const tmpl::Value> args) -> errors::Result<tmpl::Value> {
      if (current_funcs != nullptr) {
        if (auto found = current_funcs->find(func_name); found != current_funcs->end()) {
          return found->second(args);
        }
      }
      // Reached when a page runs outside Execute, or with a map that lacks this name.
      return errors::Fail("function \"" + func_name + "\" not bound for this execution");
    };
  }
  return trampolines;
}

errors::Result<std::shared_ptr<const tmpl::html::Template>> Parse(const std::string& name,
                                                                  const std::string& path,
                                                                  const tmpl::FuncMap& funcs) {
  auto parsed = tmpl::html::Template::ParseFile(name, path, Trampolines(funcs));
  if (!parsed) return std::unexpected(parsed.error());
  return std::make_shared<const tmpl::html::Template>(std::move(*parsed));
}

}  // namespace

bool TemplateCache::Enabled() {
  static const bool enabled = [] {
    const char* setting = std::getenv("VORN_TEMPLATE_CACHE");
    if (setting == nullptr) return true;
    std::string_view value = setting;
    return !(value == "off" || value == "0");
  }();
  return enabled;
}

errors::Result<std::shared_ptr<const tmpl::html::Template>> TemplateCache::Get(
    const std::string& name, const std::string& path, const tmpl::FuncMap& funcs) {
  FileStamp stamp;
  // When the file cannot be examined, parsing goes ahead so that the caller gets its error
  // message.
  if (!Enabled() || !StampOf(path, stamp)) return Parse(name, path, funcs);
  const std::string key = KeyOf(name, path, funcs);
  {
    // Shared, so that hits do not block one another. It is released before parsing, so two threads
    // may parse the same file at once; the later store wins, and the shared pointer keeps the
    // other page alive for its user.
    std::shared_lock lock(cache_mutex);
    if (auto found = cache.find(key); found != cache.end() && found->second.stamp == stamp) {
      return found->second.page;
    }
  }
  auto parsed = Parse(name, path, funcs);
  // A failure is not stored, so the next call tries again.
  if (!parsed) return parsed;
  // The file may have changed while it was parsed; the stamp taken before reading then no
  // longer matches, and the next call parses again.
  std::unique_lock lock(cache_mutex);
  cache[key] = Entry{stamp, *parsed};
  return parsed;
}

errors::Result<std::string> TemplateCache::Execute(const tmpl::html::Template& page,
                                                   const tmpl::FuncMap& funcs,
                                                   const std::map<std::string, tmpl::Value>& data) {
  // A template function may itself render a page on this thread; putting the outer pointer back
  // lets the outer page go on with its own functions.
  const tmpl::FuncMap* outer = current_funcs;
  current_funcs = &funcs;
  auto result = page.Execute(data);
  current_funcs = outer;
  return result;
}

}  // namespace render
