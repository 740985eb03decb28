/*
 * Checks the frame around the passes: which paths count as page or generated templates, how a pass
 * walks the tree, and what the generator leaves behind when a step fails. The lower-level tests
 * hand walk and runPass a recording step, whose calls land in a shared list that the fixture
 * clears. The others run GeneratePages in a fresh directory and compare its output, its result and
 * the files. Error texts are compared in full, so their wording is part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pkg/gen/files.hpp"
#include "pkg/gen/main.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/paths.hpp"
#include "tests/gen/temp_app.hpp"

namespace gen {
namespace {

TEST(Paths, NamingRulesLookAtTheWholePath) {
  struct Case {
    std::string path;
    bool page;
    bool generated;
    std::string generatedPath;
  };
  // A path with .gen.tpl anywhere is generated, and one with .tpl but no .gen.tpl is a page;
  // directory names count too. The generated path changes the first .tpl alone: app/x.tpl/page.tpl
  // becomes app/x.gen.tpl/page.tpl. A path without .tpl comes back unchanged.
  const std::vector<Case> cases = {
      {"app/x/page.tpl", true, false, "app/x/page.gen.tpl"},
      {"app/x/page.gen.tpl", false, true, "app/x/page.gen.gen.tpl"},
      {"app/notes.tpl.txt", true, false, "app/notes.gen.tpl.txt"},
      {"app/x.tpl/page.tpl", true, false, "app/x.gen.tpl/page.tpl"},
      {"app/x.gen.tpl/notes.txt", false, true, "app/x.gen.gen.tpl/notes.txt"},
      {"app/x.gen.tpl/page.tpl", false, true, "app/x.gen.gen.tpl/page.tpl"},
      {"app/pub/site.css", false, false, "app/pub/site.css"},
      {"app/a.tp", false, false, "app/a.tp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPageTemplate(c.path), c.page) << c.path;
    EXPECT_EQ(IsGeneratedTemplate(c.path), c.generated) << c.path;
    EXPECT_EQ(GeneratedPath(c.path), c.generatedPath) << c.path;
  }
}

// The recording step is a free function with no state of its own, so its calls are kept here.
// Tests share the list and need it cleared between runs.
std::vector<std::string> stepCalls;
errors::Result<> recordStep(const std::string& path) {
  // Recorded before the failure is decided, so a failing path is the last entry.
  stepCalls.push_back(path);
  if (path.ends_with("fail")) return errors::Fail("step failed on " + path);
  return {};
}

class PipelineTest : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    // Entries of an earlier test would otherwise show up in the exact comparisons.
    stepCalls.clear();
  }

  // Runs the generator with standard output captured.
  errors::Result<> Generate(std::string& out) {
    ::testing::internal::CaptureStdout();
    auto result = GeneratePages("app");
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }
};

TEST_F(PipelineTest, WalkCallbackRules) {
  FileInfo dir{"d", true, false, 0, 0};
  FileInfo file{"f", false, false, 0, 0};
  // An error handed in by the walk comes back as it is, and the step is not called.
  auto failed = walk("app/f", file, errors::Error{"lstat app/f: boom"}, recordStep);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "lstat app/f: boom");
  // A directory succeeds without a call, so the list below holds just the two plain files.
  EXPECT_TRUE(walk("app/d", dir, std::nullopt, recordStep));
  EXPECT_TRUE(walk("app/f", file, std::nullopt, recordStep));
  EXPECT_FALSE(walk("app/fail", file, std::nullopt, recordStep));
  EXPECT_EQ(stepCalls, (std::vector<std::string>{"app/f", "app/fail"}));
}

TEST_F(PipelineTest, PassHandsEveryFileInWalkOrderAndStopsAtTheFirstFailure) {
  for (const char* file : {"app/b.tpl", "app/a/x.gen.tpl", "app/a/fail", "app/c.tpl"}) {
    Put(file, "");
  }
  // The link is handed over under its own name and is not followed.
  std::filesystem::create_symlink("b.tpl", "app/link.tpl");
  auto result = runPass("app", recordStep);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "step failed on app/a/fail");
  // app/a/fail sorts before app/a/x.gen.tpl and app/b.tpl, so neither is reached. A pass does not
  // filter by name; that is left to the steps.
  EXPECT_EQ(stepCalls, (std::vector<std::string>{"app/a/fail"}));

  stepCalls.clear();
  std::filesystem::remove("app/a/fail");
  ASSERT_TRUE(runPass("app", recordStep));
  EXPECT_EQ(stepCalls, (std::vector<std::string>{"app/a/x.gen.tpl", "app/b.tpl", "app/c.tpl",
                                                 "app/link.tpl"}));
}

TEST_F(PipelineTest, StepsOfLaterPassesSkipAllButGeneratedTemplates) {
  // A path that cannot be read shows whether a step touched it.
  for (FileStep step :
       {partials::processFile, layouts::processFile, images::processFile, blocks::processFile}) {
    // Success on a missing file means the step turned the name down before opening it.
    EXPECT_TRUE(step("app/missing.tpl"));
    EXPECT_TRUE(step("app/missing.html"));
  }
  EXPECT_TRUE(templates::processFile("app/missing.gen.tpl"));
  EXPECT_TRUE(templates::processFile("app/missing.html"));
  // The first pass works the other way round: it skips generated templates and fails here because
  // it does try to read a page.
  EXPECT_FALSE(templates::processFile("app/missing.tpl"));
}

TEST_F(PipelineTest, OnlyDirectoriesWritesAnEmptyStylesheet) {
  MakePublicDirs();
  std::filesystem::create_directories("app/route/home");
  std::string out;
  ASSERT_TRUE(Generate(out));
  EXPECT_EQ(out, "");
  ASSERT_TRUE(Exists("app/pub/css/app.gen.css"));
  EXPECT_EQ(Read("app/pub/css/app.gen.css"), "");
  // The process umask takes bits from 0655: 022 leaves 0655, and 027 leaves 0650.
  EXPECT_EQ(Mode("app/pub/css/app.gen.css"), 0655u & ~Umask());
}

TEST_F(PipelineTest, MissingAppFailsOnTheDirectoryItself) {
  std::string out;
  auto result = Generate(out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "lstat app: no such file or directory");
  // The error is both returned and printed, once, and the missing directory is not created.
  EXPECT_EQ(out, "lstat app: no such file or directory\n");
  EXPECT_FALSE(Exists("app"));
}

TEST_F(PipelineTest, PageTemplateNamesAndSkippedFiles) {
  MakePublicDirs();
  Put("app/notes.tpl.txt", "plain notes");
  // The directory name makes the whole path count as generated, so the first pass writes no copy
  // of this page.
  Put("app/x.gen.tpl/page.tpl", "under a generated directory");
  // A generated template without a source is not removed.
  Put("app/orphan.gen.tpl", "left alone");
  Put("app/pub/site.css", "p{}");
  std::string out;
  ASSERT_TRUE(Generate(out)) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(Read("app/notes.gen.tpl.txt"), "plain notes");
  EXPECT_EQ(Mode("app/notes.gen.tpl.txt"), 0655u & ~Umask());
  EXPECT_FALSE(Exists("app/x.gen.gen.tpl"));
  EXPECT_EQ(Read("app/x.gen.tpl/page.tpl"), "under a generated directory");
  EXPECT_EQ(Read("app/orphan.gen.tpl"), "left alone");
  EXPECT_FALSE(Exists("app/pub/site.gen.css"));
}

TEST_F(PipelineTest, ExistingGeneratedTemplateKeepsItsModeAndIsTruncated) {
  MakePublicDirs();
  Put("app/a.tpl", "new");
  Put("app/a.gen.tpl", "an older and much longer text");
  // A mode that the umask would not produce shows that the existing file is reused and not
  // replaced by a new one.
  std::filesystem::permissions("app/a.gen.tpl", std::filesystem::perms(0600));
  std::string out;
  ASSERT_TRUE(Generate(out)) << out;
  EXPECT_EQ(Read("app/a.gen.tpl"), "new");
  EXPECT_EQ(Mode("app/a.gen.tpl"), 0600u);
}

TEST_F(PipelineTest, WriteFailureStopsThePipeline) {
  MakePublicDirs();
  Put("app/pub/css/app.gen.css", "from an earlier run");
  Put("app/a.tpl", "first");
  // Its generated path lies in app/x.gen.tpl/, a directory that does not exist, so the write
  // fails. In the walk a comes before it and y after it.
  Put("app/x.tpl/page.tpl", "cannot be written");
  Put("app/y.tpl", "after the failure");
  std::string out;
  auto result = Generate(out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "open app/x.gen.tpl/page.tpl: no such file or directory");
  EXPECT_EQ(out, "open app/x.gen.tpl/page.tpl: no such file or directory\n");
  EXPECT_EQ(Read("app/a.gen.tpl"), "first");
  EXPECT_FALSE(Exists("app/y.gen.tpl"));
  // The stylesheet is written after the passes, so a stopped run leaves the old one in place.
  EXPECT_EQ(Read("app/pub/css/app.gen.css"), "from an earlier run");
}

TEST_F(PipelineTest, ReadFailureStopsThePipeline) {
  MakePublicDirs();
  Put("app/a.tpl", "first");
  // The walk sees the dangling link as a file; opening it is what fails.
  std::filesystem::create_symlink("nowhere.tpl", "app/broken.tpl");
  std::filesystem::create_directories("app/dir.tpl.d");
  std::string out;
  auto result = Generate(out);
  ASSERT_FALSE(result);
  EXPECT_EQ(out, "open app/broken.tpl: no such file or directory\n");
  EXPECT_FALSE(Exists("app/pub/css/app.gen.css"));

  std::filesystem::remove("app/broken.tpl");
  // A link to a directory is also handed over as a file. It can be opened, so this time the error
  // comes from reading. The real directory app/dir.tpl.d is skipped although its name holds .tpl.
  std::filesystem::create_directory_symlink("dir.tpl.d", "app/dir.tpl");
  result = Generate(out);
  ASSERT_FALSE(result);
  EXPECT_EQ(out, "read app/dir.tpl: is a directory\n");
}

TEST_F(PipelineTest, UnwritableStylesheetIsPrintedButNotReported) {
  // Just app/pub/gen is made, without MakePublicDirs, so the directory for the stylesheet is
  // missing.
  std::filesystem::create_directories("app/pub/gen");
  Put("app/a.tpl", "page");
  std::string out;
  EXPECT_TRUE(Generate(out));
  EXPECT_EQ(out, "open app/pub/css/app.gen.css: no such file or directory\n");
  EXPECT_FALSE(Exists("app/pub/css"));
}

TEST_F(PipelineTest, FilesRoundTripBytes) {
  std::string bytes;
  // Each byte value, zero and line breaks included, has to survive, and the long tail makes the
  // file 200256 bytes, more than a small buffer holds.
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  bytes += std::string(200000, 'x');
  ASSERT_TRUE(WriteFile("blob", bytes));
  auto back = ReadFile("blob");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);
  auto missing = ReadFile("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open nope: no such file or directory");
}

}  // namespace
}  // namespace gen
