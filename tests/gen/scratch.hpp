#pragma once

// A temporary directory per test, with small helpers to lay out fixture files, and a way to put
// a stub program first on PATH for the life of the test.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace scratch {

class Dir {
 public:
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-gen-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

  // Writes rel (creating its directories) with the given content.
  void Write(const std::string& rel, const std::string& content) const {
    const auto file = path_ / rel;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(path_ / rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(path_ / rel); }

 private:
  std::filesystem::path path_;
};

// Puts dir first on PATH and restores the old PATH at the end of the scope.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& dir) {
    const char* old = std::getenv("PATH");
    old_ = old ? old : "";
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// Writes an executable shell script named name into dir.
inline void WriteScript(const Dir& dir, const std::string& name, const std::string& body) {
  dir.Write(name, "#!/bin/sh\n" + body);
  ::chmod((dir / name).c_str(), 0755);
}

// Changes the working directory for the life of the scope.
class WorkingDir {
 public:
  explicit WorkingDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;
  ~WorkingDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// What an expansion step made of a page in a prepared working directory.
struct Outcome {
  std::string text;     // the result, or "failure: <message>"
  std::string printed;  // what the call wrote on standard output
};

using Files = std::map<std::string, std::string>;

// Lays out files in a fresh working directory and runs step (page text to a result or a
// failure) on page there, capturing what it prints.
template <typename Step>
Outcome RunIn(const Files& files, const std::string& page, Step step) {
  Dir dir;
  for (const auto& [path, content] : files)
    dir.Write(path, content);
  WorkingDir cwd(dir.Path());
  testing::internal::CaptureStdout();
  const auto result = step(page);
  std::string text = result ? *result : "failure: " + result.error().message;
  return Outcome{std::move(text), testing::internal::GetCapturedStdout()};
}

}  // namespace scratch
