#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// A new empty directory below $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

  // Writes rel below the directory whole, creating its parents; returns its path.
  std::string Write(const std::string& rel, std::string_view contents) const;

 private:
  std::string path_;
};

}  // namespace testsupport
