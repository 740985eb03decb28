/*
 * Runs the generator over pages that use layout and block elements and compares the results with
 * whole expected texts. A layout's blocks are filled from the page's blocks, and blocks that
 * remain are unwrapped in the last pass. The failure tests look at the templates left on disk to
 * show how far the pipeline came. Their expected output depends on the walk order, so the file
 * names matter.
 */
#include <gtest/gtest.h>

#include "tests/gen/passes/fixture.hpp"

namespace {

using Layouts = GeneratedApp;

TEST_F(Layouts, ApplyAndUnwrapBlocks) {
  Lay({
      {"app/layouts/base.tpl",
       "<title>[<block id=\"a\">A0</block>|<block id=\"b\">B0</block>]</title>"},
      {"app/layouts/noid.tpl", "<block>1</block>-<block>2</block>"},
      {"app/layouts/root.tpl", "{<block id=\"main\">M0</block>}"},
      {"app/layouts/section.tpl",
       "<layout src=\"/app/layouts/root.tpl\"><block id=\"main\">S(<block id=\"body\">B0</block>)"
       "</block></layout>"},
      {"shared/frame.html", "<frame><block id=\"a\">d</block></frame>"},
  });
  const PageCase cases[] = {
      {"two blocks filled",
       "<layout src=\"/app/layouts/base.tpl\"><block id=\"b\">B</block><block id=\"a\">A</block>"
       "</layout>",
       "<title>[A|B]</title>"},
      {"default content kept",
       "<layout src=\"app/layouts/base.tpl\"><block id=\"a\">A</block></layout>",
       "<title>[A|B0]</title>"},
      {"block without id fills both blocks without id",
       "<layout src=\"app/layouts/noid.tpl\"><block>N</block></layout>", "N-N"},
      {"the same id twice: the second wins",
       "<layout src=\"app/layouts/base.tpl\"><block id=\"a\">1</block><block id=\"a\">2</block>"
       "</layout>",
       "<title>[2|B0]</title>"},
      {"three levels",
       "<layout src=\"app/layouts/section.tpl\"><block id=\"body\">P</block></layout>", "{S(P)}"},
      {"plain file outside app as layout",
       "<layout src=\"shared/frame.html\"><block id=\"a\">x</block></layout>", "<frame>x</frame>"},
      {"blocks without layout are unwrapped", "a<block id=\"q\">b<block>c</block></block>d",
       "abcd"},
  };
  ExpectGeneratedPages(cases);
  EXPECT_TRUE(Exists("app/pub/css/app.gen.css"));
}

TEST_F(Layouts, MissingInnerLayoutGivesAnEmptyLayout) {
  // The section is a plain file: as a generated template of its own it would stop the pass.
  Lay({{"shared/section.html", "<layout src=\"app/layouts/gone.tpl\"></layout>S"},
       {"app/page.tpl", "a<layout src=\"shared/section.html\"><block>x</block></layout>b<i></i>"}});
  const std::string message = "open app/layouts/gone.gen.tpl: no such file or directory";

  ASSERT_EQ(failureOf(Generate()), "(success)");
  // The whole layout element vanishes, the section's trailing S included. The prefix is compared
  // because the class value after it changes from run to run.
  EXPECT_TRUE(Read("app/page.gen.tpl").starts_with("ab<i class=")) << Read("app/page.gen.tpl");
  EXPECT_TRUE(Exists("app/pub/css/app.gen.css"));
  // The message is printed twice on one line, the first time without a line break, yet Generate
  // succeeds: a failure inside a nested layout does not stop the pass.
  EXPECT_EQ(printed_, "ERROR: " + message + "ERROR: " + message + "\n");
}

TEST_F(Layouts, MissingLayoutStopsPassThree) {
  // The walk goes a, b, c, d. So a is already expanded when b fails, while c and d still hold what
  // the earlier passes left.
  Lay({{"app/layouts/base.tpl", "[<block id=\"a\">A0</block>]"},
       {"app/a.tpl", "<layout src=\"app/layouts/base.tpl\"><block id=\"a\">A</block></layout>"},
       {"app/b.tpl", "<layout src=\"app/layouts/none.tpl\"><block id=\"a\">B</block></layout>"},
       {"app/c.tpl", "<layout src=\"app/layouts/base.tpl\"><block id=\"a\">C</block></layout>"},
       {"app/pub/img/p.png", "not read"},
       {"app/d.tpl", "<img webp src=\"/app/pub/img/p.png\">"}});
  const std::string message = "open app/layouts/none.gen.tpl: no such file or directory";
  // The located message names the source template and line, whereas the open error names the
  // generated file that was looked for.
  const std::string located = message + " (<layout src=\"app/layouts/none.tpl\"> in app/b.tpl:1)";

  EXPECT_EQ(failureOf(Generate()), located);
  // Three lines are expected: the bare error, the generated template being worked on, and the
  // located error that Generate also returns.
  EXPECT_EQ(printed_, "ERROR: " + message + "\napp/b.gen.tpl\n" + located + "\n");
  EXPECT_EQ(Read("app/a.gen.tpl"), "[<block id=\"a\">A</block>]");  // pass 5 never ran
  EXPECT_EQ(Read("app/b.gen.tpl"),
            "<layout src=\"app/layouts/none.tpl\"><block id=\"a\">B</block></layout>");
  EXPECT_EQ(Read("app/c.gen.tpl"),
            "<layout src=\"app/layouts/base.tpl\"><block id=\"a\">C</block></layout>");
  EXPECT_TRUE(Read("app/d.gen.tpl").find("webp") != std::string::npos);  // pass 4 never ran
  EXPECT_FALSE(Exists("app/pub/css/app.gen.css"));
}

TEST_F(Layouts, SelfNestingLayoutHitsTheBound) {
  Lay({{"app/layouts/self.tpl", "<layout src=\"app/layouts/self.tpl\"></layout>"},
       {"app/page.tpl", "<layout src=\"app/layouts/self.tpl\"></layout>"}});
  // The bound turns endless recursion into an ordinary failure, reported once and not once per
  // level.
  const std::string message =
      "layout nesting limit exceeded: more than 32 levels, next app/layouts/self.gen.tpl";

  const std::string located =
      message + " (<layout src=\"app/layouts/self.tpl\"> in app/layouts/self.tpl:1)";

  EXPECT_EQ(failureOf(Generate()), located);
  // app/layouts/ comes before app/page.tpl in the walk: the layout's own template stops first.
  EXPECT_EQ(printed_, "ERROR: " + message + "\napp/layouts/self.gen.tpl\n" + located + "\n");
  // The page comes later in the walk, so its layout element is still unexpanded.
  EXPECT_EQ(Read("app/page.gen.tpl"), "<layout src=\"app/layouts/self.tpl\"></layout>");
}

}  // namespace
