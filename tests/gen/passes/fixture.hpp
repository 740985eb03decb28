#pragma once

#include <map>
#include <span>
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

  // A page of app/pages/ and what its generated template holds after all five passes.
  struct PageCase {
    const char* name;
    std::string page;
    std::string want;
  };

  // Writes every case's page, generates once, which must succeed silently, and compares each
  // generated page with what the case wants.
  void ExpectGeneratedPages(std::span<const PageCase> cases) {
    for (std::size_t n = 0; n < cases.size(); ++n)
      Put("app/pages/p" + std::to_string(n) + ".tpl", cases[n].page);
    ASSERT_EQ(failureOf(Generate()), "(success)") << printed_;
    EXPECT_EQ(printed_, "");
    for (std::size_t n = 0; n < cases.size(); ++n)
      EXPECT_EQ(Read("app/pages/p" + std::to_string(n) + ".gen.tpl"), cases[n].want)
          << cases[n].name;
  }

  std::string printed_;
};
