#include "pkg/gen/scripts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gen/temp_app.hpp"

namespace gen {
namespace {

std::string classicTag(const std::string& name) {
  return "<script defer src=\"/app/pub/gen/" + name + ".gen.js\"></script>";
}

std::string moduleTag(const std::string& name) {
  return "<script type=\"module\" defer src=\"/app/pub/gen/" + name + ".gen.js\"></script>";
}

std::vector<std::string> generatedScripts() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("app/pub/gen")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ProcessJsTest : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    MakePublicDirs();
  }
};

TEST_F(ProcessJsTest, MovesScriptsAndLoadsThemFromTheFirstClassedElement) {
  std::string page =
      "<div class=\"Abcdefgh\"><p class=\"Abcdefgh\">t</p><script>A</script>"
      "<script src=\"/app/pub/lib.js\"></script><script type=\"module\">B</script>"
      "<script>D</script></div>";
  EXPECT_EQ(ProcessJs(page, "Abcdefgh"),
            "<div class=\"Abcdefgh\">" + classicTag("Abcdefgh0") + moduleTag("Abcdefgh1") +
                classicTag("Abcdefgh2") +
                "<p class=\"Abcdefgh\">t</p><script src=\"/app/pub/lib.js\"></script></div>");
  EXPECT_EQ(generatedScripts(),
            (std::vector<std::string>{"Abcdefgh0.gen.js", "Abcdefgh1.gen.js", "Abcdefgh2.gen.js"}));
  std::string second = Read("app/pub/gen/Abcdefgh1.gen.js");
  EXPECT_TRUE(second.starts_with(
      "if (typeof Abcdefgh1 === 'undefined') {window.Abcdefgh1 = () => {B\n\t\t\t\tif(typeof"))
      << second;
  EXPECT_TRUE(second.ends_with("Abcdefgh1()\n\t\t")) << second;
  EXPECT_EQ(Mode("app/pub/gen/Abcdefgh0.gen.js"), 0655u & ~Umask());
}

TEST_F(ProcessJsTest, GeneratedFileMatchesTheFixtureByteForByte) {
  std::string script = "\n  let n = 0;\n  function unload() { n = -1 }\n";
  ProcessJs("<main class=\"Abcdefgh\"></main><script>" + script + "</script>", "Abcdefgh");
  EXPECT_EQ(Read("app/pub/gen/Abcdefgh0.gen.js"),
            Read(std::string(VORN_SOURCE_DIR) + "/tests/gen/testdata/Abcdefgh0.gen.js"));
}

TEST_F(ProcessJsTest, WhichScriptsStayAndHowTheyAreNumbered) {
  std::string page =
      "<div class=\"C\">x</div>"
      "<script inline>bare inline</script>"
      "<script inline=\"yes\">kept</script>"
      "<script src=\"\">empty src</script>"
      "<script src=\"/lib.js\"></script>"
      "<script type=\"text/template\"><b>t</b></script>"
      "<script type=\"Module\">not a module</script>";
  EXPECT_EQ(ProcessJs(page, "C"), "<div class=\"C\">" + classicTag("C0") + classicTag("C1") +
                                      classicTag("C2") + classicTag("C3") +
                                      "x</div><script inline=\"yes\">kept</script>"
                                      "<script src=\"/lib.js\"></script>");
  EXPECT_EQ(generatedScripts(),
            (std::vector<std::string>{"C0.gen.js", "C1.gen.js", "C2.gen.js", "C3.gen.js"}));
  EXPECT_NE(Read("app/pub/gen/C0.gen.js").find("() => {bare inline\n"), std::string::npos);
  EXPECT_NE(Read("app/pub/gen/C2.gen.js").find("() => {<b>t</b>\n"), std::string::npos);
}

TEST_F(ProcessJsTest, EmptyScriptGivesOnlyTheWatch) {
  ProcessJs("<p class=\"C\"></p><script></script>", "C");
  EXPECT_TRUE(Read("app/pub/gen/C0.gen.js")
                  .starts_with("if (typeof C0 === 'undefined') {window.C0 = () => {\n\t\t\t\tif("));
}

TEST_F(ProcessJsTest, NoScriptsLeavesThePageAndWritesNothing) {
  std::string page = "<p>lead</p><div class=\"C\"><i class=\"C\">x</i></div>";
  EXPECT_EQ(ProcessJs(page, "C"), page);
  EXPECT_TRUE(generatedScripts().empty());
}

TEST_F(ProcessJsTest, WithoutAClassedElementTheScriptsLoadFromTheStart) {
  EXPECT_EQ(ProcessJs("<p>x</p>\n<script>a()</script>", "C"), classicTag("C0") + "<p>x</p>\n");
  EXPECT_EQ(ProcessJs("<script type=\"module\">a()</script>", "C"), moduleTag("C0"));
  EXPECT_EQ(generatedScripts(), (std::vector<std::string>{"C0.gen.js"}));
  EXPECT_EQ(ProcessJs("text only", "C"), "text only");
}

TEST_F(ProcessJsTest, UnwritableScriptIsPrintedAndStillLoaded) {
  std::filesystem::remove("app/pub/gen");
  ::testing::internal::CaptureStdout();
  std::string out = ProcessJs("<p class=\"C\"></p><script>a()</script>", "C");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "open app/pub/gen/C0.gen.js: no such file or directory\n");
  EXPECT_EQ(out, "<p class=\"C\">" + classicTag("C0") + "</p>");
}

}  // namespace
}  // namespace gen
