#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/gen/scratch.hpp"

// A test that runs in a fresh temporary working directory, where the generator's fixed paths
// (app/, app/pub/css/app.gen.css, app/pub/gen/) land. The previous directory is restored and
// the temporary one removed afterwards.
class TempAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace();
    cwd_.emplace(dir_->Path());
  }

  void TearDown() override {
    cwd_.reset();
    dir_.reset();
  }

 public:
  // Writes a file below the working directory, making its directories.
  static void Put(const std::string& path, const std::string& content) {
    std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // The public directories the generator expects to exist.
  static void MakePublicDirs() {
    std::filesystem::create_directories("app/pub/css");
    std::filesystem::create_directories("app/pub/gen");
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  static unsigned Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  static unsigned Umask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

 private:
  std::optional<scratch::Dir> dir_;
  std::optional<scratch::WorkingDir> cwd_;
};
