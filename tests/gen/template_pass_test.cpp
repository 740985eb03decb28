/*
 * Runs GeneratePages over small templates in a temporary directory and compares the pages, scripts
 * and stylesheet it writes with exact expected text. Component classes change from run to run
 * unless VORN_GEN_SEED is set, so the tests read the class back from the generated page with
 * classAfter and build their expectations around it. The fixture clears that variable before each
 * test and puts it back afterwards, which keeps a seed in the caller's environment from changing
 * the outcome. The last test checks genRandName by itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pkg/gen/main.hpp"
#include "pkg/gen/names.hpp"
#include "tests/gen/temp_app.hpp"

namespace gen {
namespace {

const char* kPageB =
    "<html><head><title>T</title><style>h1{color:red} @media print{h1{x:y}}</style></head>\n"
    "<body><HEAD>cap</HEAD><div class=\"a b\"><h1>Hi</h1><br><script\n"
    "id=\"s\">var n = 1;</script><slot></slot></div>\n"
    "<script>console.log(1)</script><style>p{kept:1}</style></body></html>\n";

// The :global rule must reach the stylesheet without a class: ":global body{n:1}" comes out as "
// body{n:1}", its leading blank kept.
const char* kPageA = "<section><p>x</p><style>p{m:0} :global body{n:1}</style></section>";

// The component class of a generated template: the last class of the first element that
// matches open, which the pass put there.
std::string classAfter(const std::string& page, const std::string& open) {
  std::size_t at = page.find(open);
  if (at == std::string::npos) return "";
  std::size_t cls = page.find("class=\"", at);
  std::size_t end = page.find('"', cls + 7);
  std::string value = page.substr(cls + 7, end - cls - 7);
  // With "a b Xy" the last blank is at 3, so the result starts at 4. A value without a blank gives
  // npos, and npos + 1 wraps to 0, which returns the whole value.
  return value.substr(value.find_last_of(' ') + 1);
}

// Every file below app, with its content.
std::map<std::string, std::string> snapshot() {
  // Keyed by path, so comparing two snapshots does not depend on the order in which the directory
  // iterator lists files.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator("app")) {
    if (entry.is_regular_file()) files[entry.path().string()] = TempAppTest::Read(entry.path());
  }
  return files;
}

class TemplatePassTest : public TempAppTest {
 protected:
  void SetUp() override {
    // The base class must change into the temporary directory first, since the paths below are
    // relative.
    TempAppTest::SetUp();
    MakePublicDirs();
    Put("app/route/B.tpl", kPageB);
    Put("app/route/a.tpl", kPageA);
    const char* seed = std::getenv("VORN_GEN_SEED");
    // Copied into a string because the pointer from getenv may not outlive the unsetenv that
    // follows. An unset variable stays distinct from an empty one.
    savedSeed_ = seed ? std::optional<std::string>(seed) : std::nullopt;
    ::unsetenv("VORN_GEN_SEED");
  }

  void TearDown() override {
    if (savedSeed_)
      ::setenv("VORN_GEN_SEED", savedSeed_->c_str(), 1);
    else
      ::unsetenv("VORN_GEN_SEED");
    TempAppTest::TearDown();
  }

  void Generate() {
    ::testing::internal::CaptureStdout();
    auto result = GeneratePages("app");
    // The capture ends before the assertions, so a failed run cannot leave stdout redirected. A
    // failed ASSERT returns from this helper only; the calling test goes on.
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(out, "");
  }

 private:
  std::optional<std::string> savedSeed_;
};

TEST_F(TemplatePassTest, ScopesPagesIntoGeneratedTemplatesAndTheStylesheet) {
  Generate();
  std::string b = Read("app/route/B.gen.tpl");
  std::string a = Read("app/route/a.gen.tpl");
  std::string cb = classAfter(b, "<body");
  std::string ca = classAfter(a, "<section");
  ASSERT_EQ(cb.size(), 8u) << b;
  ASSERT_EQ(ca.size(), 8u) << a;
  for (char c : cb + ca)
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << cb << ca;

  // Scripts are numbered from 0 in page order, and their loaders stand together right after the
  // opening tag of the element that classAfter looked up.
  auto loader = [&](int n) {
    return "<script defer src=\"/app/pub/gen/" + cb + std::to_string(n) + ".gen.js\"></script>";
  };
  // The script whose name ends at a line end is a script like any other: moved, unmarked.
  EXPECT_EQ(b, "<html><head><title>T</title></head>\n<body class=\"" + cb + "\">" + loader(0) +
                   loader(1) + "<HEAD class=\"" + cb + "\">cap</HEAD><div class=\"a b " + cb +
                   "\"><h1 class=\"" + cb + "\">Hi</h1><br class=\"" + cb +
                   "\"><slot></slot></div>\n<style>p{kept:1}</style></body></html>\n");
  EXPECT_EQ(a, "<section class=\"" + ca + "\"><p class=\"" + ca + "\">x</p></section>");

  EXPECT_TRUE(Read("app/pub/gen/" + cb + "0.gen.js")
                  .starts_with("if (typeof " + cb + "0 === 'undefined') {window." + cb +
                               "0 = () => {var n = 1;"));
  EXPECT_TRUE(Read("app/pub/gen/" + cb + "1.gen.js")
                  .starts_with("if (typeof " + cb + "1 === 'undefined') {window." + cb +
                               "1 = () => {console.log(1)"));
  // The global rule comes first, then the scoped rules with B.tpl before a.tpl ('B' is 0x42, 'a'
  // is 0x61), and the media block last, although B.tpl holds it.
  EXPECT_EQ(Read("app/pub/css/app.gen.css"),
            " body{n:1}h1." + cb + "{color:red}p." + ca + "{m:0}@media print{h1." + cb + "{x:y}}");
  // The page templates are left as they were.
  EXPECT_EQ(Read("app/route/B.tpl"), kPageB);
}

// An action with quotes of its own inside a quoted value is part of the value, and a moved
// script that holds an action is named with the author's file and line.
TEST_F(TemplatePassTest, ActionsInValuesStayWholeAndActionsInMovedScriptsAreNamed) {
  Put("app/route/q.tpl",
      "<p>\n<a href=\"{{printf \"%s\" .X}}\" title='{{.T}}'>x</a>\n"
      "<script>let n = {{.N}};</script></p>");
  ::testing::internal::CaptureStdout();
  // Called directly because Generate demands empty output, and this run has to print a warning.
  auto result = GeneratePages("app");
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(out,
            "warning: app/route/q.tpl:3: a moved script holds a template action, which is not "
            "executed in its generated file; mark the script inline to keep it in the page\n");
  std::string q = Read("app/route/q.gen.tpl");
  std::string cq = classAfter(q, "<p");
  // The class attribute is added after the existing ones, and the line break that stood before the
  // script stays in the page.
  EXPECT_EQ(
      q, "<p class=\"" + cq + "\"><script defer src=\"/app/pub/gen/" + cq +
             "0.gen.js\"></script>\n<a href=\"{{printf \"%s\" .X}}\" title='{{.T}}' class=\"" + cq +
             "\">x</a>\n</p>");
}

TEST_F(TemplatePassTest, EveryRunDrawsNewNames) {
  Generate();
  std::string first = classAfter(Read("app/route/a.gen.tpl"), "<section");
  Generate();
  std::string second = classAfter(Read("app/route/a.gen.tpl"), "<section");
  // Eight letters out of 52 allow about 5.3e13 names, so two runs are not expected to meet by
  // chance.
  EXPECT_NE(first, second);
  // Each run's stylesheet holds only that run's rules.
  EXPECT_EQ(Read("app/pub/css/app.gen.css").find(first), std::string::npos);
}

TEST_F(TemplatePassTest, FixedSeedGivesIdenticalOutputs) {
  ::setenv("VORN_GEN_SEED", "instance-group-7", 1);
  Generate();
  auto first = snapshot();
  // With the same seed the script names repeat, so files left from the first run would hide a
  // second run that wrote none.
  for (const auto& entry : std::filesystem::directory_iterator("app/pub/gen")) {
    std::filesystem::remove(entry.path());
  }
  Generate();
  EXPECT_EQ(snapshot(), first);

  ::setenv("VORN_GEN_SEED", "another-group", 1);
  Generate();
  EXPECT_NE(Read("app/route/a.gen.tpl"), first["app/route/a.gen.tpl"]);
}

TEST(GenRandName, LettersFromTheWholeAlphabet) {
  EXPECT_EQ(genRandName(0), "");
  std::string seen;
  // 400 names of 8 give 3200 letters. With even draws, a given letter is missing with a chance of
  // (51/52)^3200, about 1e-27, so the alphabet checks below do not fail by bad luck.
  for (int i = 0; i < 400; ++i) {
    std::string name = genRandName(8);
    ASSERT_EQ(name.size(), 8u);
    seen += name;
  }
  for (char c = 'a'; c <= 'z'; ++c)
    EXPECT_NE(seen.find(c), std::string::npos) << c;
  for (char c = 'A'; c <= 'Z'; ++c)
    EXPECT_NE(seen.find(c), std::string::npos) << c;
  for (char c : seen)
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << c;
}

}  // namespace
}  // namespace gen
