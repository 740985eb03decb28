/*
 * Checks how ProcessJs moves script elements out of a page into files of their own and puts loader
 * tags in their place. The second argument is the page's component class; it names the files and
 * selects the element that receives the loaders. Files are written below app/pub/gen of the
 * working directory, so the fixture makes a fresh tree for each test. Most cases compare the whole
 * returned page and then the file names or contents. One test covers the separate warning about
 * template actions in scripts that will be moved.
 */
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
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

class ProcessJsTest : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    // Makes app/pub/gen, which generatedScripts must be able to open even when nothing was
    // written.
    MakePublicDirs();
  }
};

TEST_F(ProcessJsTest, MovesScriptsAndLoadsThemFromTheFirstClassedElement) {
  std::string page =
      "<div class=\"Abcdefgh\"><p class=\"Abcdefgh\">t</p><script>A</script>"
      "<script src=\"/app/pub/lib.js\"></script><script type=\"module\">B</script>"
      "<script>D</script></div>";
  // A, B and D get the numbers 0, 1 and 2, and their loaders become the first children of the
  // outer div in that order. The script with a src stays where it was and takes no number.
  EXPECT_EQ(ProcessJs(page, "Abcdefgh"),
            "<div class=\"Abcdefgh\">" + classicTag("Abcdefgh0") + moduleTag("Abcdefgh1") +
                classicTag("Abcdefgh2") +
                "<p class=\"Abcdefgh\">t</p><script src=\"/app/pub/lib.js\"></script></div>");
  EXPECT_EQ(generatedScripts(),
            (std::vector<std::string>{"Abcdefgh0.gen.js", "Abcdefgh1.gen.js", "Abcdefgh2.gen.js"}));
  std::string third = Read("app/pub/gen/Abcdefgh2.gen.js");
  // A classic script is wrapped in a function stored on window under the file's name. It is
  // defined if the name is still undefined and then called at the end of the file, so loading the
  // file again runs the body without defining it twice.
  EXPECT_TRUE(third.starts_with(
      "if (typeof Abcdefgh2 === 'undefined') {window.Abcdefgh2 = () => {D\n\t\t\t\tif(typeof"))
      << third;
  EXPECT_TRUE(third.ends_with("Abcdefgh2()\n\t\t")) << third;
  // A module body starts the file without any wrapper.
  EXPECT_TRUE(Read("app/pub/gen/Abcdefgh1.gen.js").starts_with("B\n\t\t\t\tif(typeof unload"));
  EXPECT_EQ(Mode("app/pub/gen/Abcdefgh0.gen.js"), 0655u & ~Umask());
}

TEST_F(ProcessJsTest, GeneratedFileMatchesTheFixtureByteForByte) {
  // The line breaks and indentation are part of the test: the body must be copied without
  // trimming.
  std::string script = "\n  let n = 0;\n  function unload() { n = -1 }\n";
  ProcessJs("<main class=\"Abcdefgh\"></main><script>" + script + "</script>", "Abcdefgh");
  EXPECT_EQ(Read("app/pub/gen/Abcdefgh0.gen.js"),
            Read(std::string(VORN_SOURCE_DIR) + "/tests/gen/testdata/Abcdefgh0.gen.js"));
}

TEST_F(ProcessJsTest, WhichScriptsStayAndHowTheyAreNumbered) {
  // An inline attribute without a value and an empty src count as not given, so those scripts
  // move. Type names are compared without regard to case or surrounding blanks, and a JavaScript
  // type outweighs an odd language. Five of the eight scripts move, and numbers go to the moved
  // ones alone, so the module is C2 although it is the sixth script.
  std::string page =
      "<div class=\"C\">x</div>"
      "<script inline>bare inline</script>"
      "<script inline=\"yes\">kept</script>"
      "<script src=\"\">empty src</script>"
      "<script src=\"/lib.js\"></script>"
      "<script type=\"text/template\"><b>t</b></script>"
      "<script type=\"Module\">import {a} from '/a.js';</script>"
      "<script type=\" TEXT/JavaScript \" language=\"x\">typed</script>"
      "<script language=\"JavaScript\">old style</script>";
  EXPECT_EQ(ProcessJs(page, "C"), "<div class=\"C\">" + classicTag("C0") + classicTag("C1") +
                                      moduleTag("C2") + classicTag("C3") + classicTag("C4") +
                                      "x</div><script inline=\"yes\">kept</script>"
                                      "<script src=\"/lib.js\"></script>"
                                      "<script type=\"text/template\"><b>t</b></script>");
  EXPECT_EQ(generatedScripts(), (std::vector<std::string>{"C0.gen.js", "C1.gen.js", "C2.gen.js",
                                                          "C3.gen.js", "C4.gen.js"}));
  EXPECT_NE(Read("app/pub/gen/C0.gen.js").find("() => {bare inline\n"), std::string::npos);
  EXPECT_NE(Read("app/pub/gen/C3.gen.js").find("() => {typed\n"), std::string::npos);
}

// Data blocks and placeholders are read by page code where they stand; moving them into a
// file run as script would run JSON as code and lose what the page looks up.
TEST_F(ProcessJsTest, DataScriptsAndPlaceholdersStay) {
  // A type with a parameter after it is not taken as JavaScript, a foreign language without a type
  // keeps the script in place, and so does a body that is empty or all blanks.
  const std::vector<std::string> kept = {
      "<script type=\"importmap\">{\"imports\": {\"a\": \"/a.js\"}}</script>",
      "<script type=\"application/json\" id=\"data\">{\"n\": 1}</script>",
      "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\"}</script>",
      "<script type=\"text/plain\">plain</script>",
      "<script type=\"text/template\" id=\"row\"><li>{{.}}</li></script>",
      "<script type=\"text/javascript; charset=utf-8\">x()</script>",
      "<script language=\"vbscript\">x</script>",
      "<script id=\"x\"></script>",
      "<script>\n  \t</script>",
  };
  for (const std::string& script : kept) {
    const std::string page = "<p class=\"C\">t</p>" + script;
    // The page has a classed element that could take a loader, so an unchanged page shows that no
    // script was moved.
    EXPECT_EQ(ProcessJs(page, "C"), page) << script;
  }
  EXPECT_TRUE(generatedScripts().empty());
}

TEST_F(ProcessJsTest, AModuleStaysAModuleWithTheWatchAfterItsBody) {
  // Import and export are allowed just at the top level of a module, so this body cannot go into a
  // function as a classic one does.
  const std::string body =
      "\nimport { start } from '/app/pub/lib.js';\nexport function unload() {}\n";
  EXPECT_EQ(
      ProcessJs("<main class=\"C\"></main><script type=\"module\">" + body + "</script>", "C"),
      "<main class=\"C\">" + moduleTag("C0") + "</main>");
  // The watch looks for an element of class C every 100 milliseconds. Once none is left it calls
  // unload and clears its own interval, so unload runs once. The typeof test lets scripts without
  // an unload function skip all this.
  EXPECT_EQ(Read("app/pub/gen/C0.gen.js"),
            body +
                "\n\t\t\t\tif(typeof unload != \"undefined\") {\n"
                "\t            const watchInt = setInterval(() => {\n"
                "\t                    let watch = document.querySelector(\".C\");\n"
                "\t                    if (!watch) {\n"
                "\t                        unload();\n"
                "\t                        clearInterval(watchInt);\n"
                "\t                    }\n"
                "\t            },100);\n"
                "\t\t\t\t}\n");
}

// The loader goes to the first classed element where a script runs as the page's own, and
// nothing is moved out of inert or foreign content.
TEST_F(ProcessJsTest, WhereTheLoaderGoesAndWhatStays) {
  struct Case {
    const char* name;
    std::string page;
    std::string want;
  };
  const std::string tag = classicTag("C0");
  // Each page puts a classed element, or something that looks like one, in a place where a loader
  // would not run, followed by a proper host. The loader must pass over the first and land in the
  // second.
  const std::vector<Case> cases = {
      {"not into svg (a logo before the header)",
       "<svg class=\"C\"><path class=\"C\" d=\"M0\"/></svg><header class=\"C\">h</header>"
       "<script>a()</script>",
       "<svg class=\"C\"><path class=\"C\" d=\"M0\"/></svg><header class=\"C\">" + tag +
           "h</header>"},
      {"not into math",
       "<math class=\"C\"><mi class=\"C\">x</mi></math><p class=\"C\"></p><script>a()</script>",
       "<math class=\"C\"><mi class=\"C\">x</mi></math><p class=\"C\">" + tag + "</p>"},
      {"not into a template",
       "<template class=\"C\"><div class=\"C\"></div></template><main class=\"C\"></main>"
       "<script>a()</script>",
       "<template class=\"C\"><div class=\"C\"></div></template><main class=\"C\">" + tag +
           "</main>"},
      {"not into an element that holds text",
       "<textarea class=\"C\">t</textarea><noscript class=\"C\">n</noscript><p class=\"C\"></p>"
       "<script>a()</script>",
       "<textarea class=\"C\">t</textarea><noscript class=\"C\">n</noscript><p class=\"C\">" + tag +
           "</p>"},
      {"a comment holds neither a host nor a script",
       "<!--[if lt IE 9]><div class=\"C\"></div><script>ie()</script><![endif]-->"
       "<p class=\"C\"></p><script>a()</script>",
       "<!--[if lt IE 9]><div class=\"C\"></div><script>ie()</script><![endif]-->"
       "<p class=\"C\">" +
           tag + "</p>"},
      {"scripts in a template or svg stay",
       "<p class=\"C\"></p><template><script>t()</script></template>"
       "<svg><script>s()</script></svg><script>a()</script>",
       "<p class=\"C\">" + tag +
           "</p><template><script>t()</script></template><svg><script>s()</script></svg>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessJs(c.page, "C"), c.want) << c.name;
    // The cases share one directory and one class, so C0 is written anew each time. It must hold
    // a(), the script outside the inert content, and not ie(), t() or s().
    EXPECT_NE(Read("app/pub/gen/C0.gen.js").find("() => {a()\n"), std::string::npos) << c.name;
  }
}

TEST_F(ProcessJsTest, ActionsInAMovedScriptAreNamedWithTheirLine) {
  const std::string page =
      "<p>\n{{.A}}</p>\n<script inline=\"yes\">let a = {{.A}};</script>\n"
      "<script type=\"application/json\">{{.J}}</script>\n"
      "<script>\nlet x = 1;\nlet b = {{.B}};\n</script>\n<script>plain()</script>\n";
  ::testing::internal::CaptureStdout();
  WarnActionsInMovedScripts("app/route/home/index.tpl", page);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "warning: app/route/home/index.tpl:7: a moved script holds a template action, which "
            "is not executed in its generated file; mark the script inline to keep it in the "
            "page\n");
}

TEST_F(ProcessJsTest, NoScriptsLeavesThePageAndWritesNothing) {
  std::string page = "<p>lead</p><div class=\"C\"><i class=\"C\">x</i></div>";
  EXPECT_EQ(ProcessJs(page, "C"), page);
  EXPECT_TRUE(generatedScripts().empty());
}

TEST_F(ProcessJsTest, WithoutAClassedElementTheScriptsLoadFromTheStart) {
  // With no element of the class to host them, the loaders go before all other content; the line
  // break that stood before the script remains.
  EXPECT_EQ(ProcessJs("<p>x</p>\n<script>a()</script>", "C"), classicTag("C0") + "<p>x</p>\n");
  EXPECT_EQ(ProcessJs("<script type=\"module\">a()</script>", "C"), moduleTag("C0"));
  // Both calls number from 0, so the module overwrote the file of the classic script and one file
  // is left.
  EXPECT_EQ(generatedScripts(), (std::vector<std::string>{"C0.gen.js"}));
  EXPECT_EQ(ProcessJs("text only", "C"), "text only");
}

TEST_F(ProcessJsTest, UnwritableScriptIsPrintedAndStillLoaded) {
  // The directory is still empty here, which remove needs, and without it the script file cannot
  // be opened.
  std::filesystem::remove("app/pub/gen");
  ::testing::internal::CaptureStdout();
  std::string out = ProcessJs("<p class=\"C\"></p><script>a()</script>", "C");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "open app/pub/gen/C0.gen.js: no such file or directory\n");
  // The failed write does not change the returned page: the body has left it and the loader tag is
  // in place.
  EXPECT_EQ(out, "<p class=\"C\">" + classicTag("C0") + "</p>");
}

}  // namespace
}  // namespace gen
