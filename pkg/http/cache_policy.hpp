#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// The Cache-Control a file server answers with, by the file's path below the served
// directory. By default "no-cache": a client may keep a file but asks again before each use,
// and its validators make that a 304, so a regenerated stylesheet is seen at once. Paths the
// application names get longer lifetimes. Filled during start-up, read without locks after.
class CachePolicy {
 public:
  inline static constexpr std::string_view kDefault = "no-cache";

  // Files whose relative path starts with prefix ("img/", "fonts/a.woff2"; "" for every file)
  // answer with value. The longest matching prefix wins; setting a prefix again replaces it.
  void Set(std::string prefix, std::string value);

  // The value for a file's relative path ("css/app.gen.css").
  std::string_view For(std::string_view relative_path) const;

 private:
  std::vector<std::pair<std::string, std::string>> rules_;
};

}  // namespace http
