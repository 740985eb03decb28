#pragma once

#include <map>
#include <string>

#include "pkg/gen/main.hpp"
#include "tests/gen/temp_app.hpp"

// A fixture application in a fresh working directory, generated with the whole pipeline.
class GeneratedApp : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    MakePublicDirs();
  }

  void Lay(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files)
      Put(path, content);
  }

  // Runs GeneratePages("app"); what it printed lands in printed_.
  errors::Result<> Generate() {
    testing::internal::CaptureStdout();
    auto result = gen::GeneratePages("app");
    printed_ = testing::internal::GetCapturedStdout();
    return result;
  }

  static std::string failureOf(const errors::Result<>& result) {
    return result ? "(success)" : result.error().message;
  }

  std::string printed_;
};
