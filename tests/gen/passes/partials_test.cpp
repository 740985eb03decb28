/*
 * Runs the generator over pages that pull in partials through part elements and checks how the
 * content of a part moves into the partial's slot. Successful expansions are compared as whole
 * texts, and component classes get a test of their own. The failure tests check that a template
 * whose expansion fails keeps its earlier text and that the templates after it are not reached.
 */
#include <gtest/gtest.h>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/passes/fixture.hpp"

namespace {

using Partials = GeneratedApp;

// The fixtures use text and the tags that never get a component class (part, slot, layout,
// block, title), so that generated texts can be compared whole.
TEST_F(Partials, ExpandIntoTheGeneratedPages) {
  Lay({
      {"app/parts/card.tpl", "[<slot>default</slot>]"},
      {"app/parts/plain.tpl", "(plain)"},
      {"app/parts/two.tpl", "<slot></slot>|<slot>second</slot>"},
      {"app/parts/outer.tpl", "O{<part src=\"/app/parts/card.tpl\"><slot></slot></part>}"},
      {"app/parts/zz_outer.tpl", "Z{<part src=\"app/parts/card.tpl\"><slot></slot></part>}"},
  });
  // The content of a part replaces the partial's first slot; a second slot stays in the page as it
  // is. An empty part still replaces the slot, so the slot's own default text is dropped, unlike
  // the default content of a layout block.
  const PageCase cases[] = {
      {"slot-less partial drops the content", "<part src=\"app/parts/plain.tpl\">X</part>",
       "(plain)"},
      {"first of two slots filled", "<part src=\"app/parts/two.tpl\">X</part>",
       "X|<slot>second</slot>"},
      {"empty part removes the slot", "a<part src=\"app/parts/card.tpl\"></part>b", "a[]b"},
      {"/app/ and app/ name one file",
       "<part src=\"/app/parts/card.tpl\">1</part><part src=\"app/parts/card.tpl\">2</part>",
       "[1][2]"},
      {"nested partial walked after the page", "<part src=\"app/parts/zz_outer.tpl\">X</part>",
       "Z{[X]}"},
      {"nested partial walked before the page", "<part src=\"app/parts/outer.tpl\">X</part>",
       "O{[X]}"},
      {"three parts in document order",
       "<part src=\"app/parts/card.tpl\">1</part><part src=\"app/parts/plain.tpl\"></part>"
       "<part src=\"app/parts/card.tpl\">3</part>",
       "[1](plain)[3]"},
  };
  ExpectGeneratedPages(cases);
  // The partials' own generated templates are expanded as pages too; the outer partial's slot
  // moved into the inner one.
  EXPECT_EQ(Read("app/parts/outer.gen.tpl"), "O{[<slot></slot>]}");
}

// Gives the class of the first element with that tag. The element must be in the document, since
// the match is used at once.
std::string classOf(const domquery::NodePtr& root, std::string_view tag) {
  return root->QuerySelector(tag)->GetAttribute("class");
}

// Classes are given before partials are expanded. The p written in the page therefore carries the
// page's class even though it ends up inside the div of the card.
TEST_F(Partials, SlotContentKeepsThePageClass) {
  Lay({{"app/parts/card.tpl", "<div><slot></slot></div>"},
       {"app/page.tpl", "<section><part src=\"app/parts/card.tpl\"><p>mine</p></part></section>"}});
  ASSERT_EQ(failureOf(Generate()), "(success)") << printed_;

  const domquery::NodePtr page = domquery::LoadHTML(Read("app/page.gen.tpl"));
  const std::string pageClass = classOf(page, "section");
  const std::string cardClass = classOf(domquery::LoadHTML(Read("app/parts/card.gen.tpl")), "div");
  // Without the length checks, two missing classes would be empty strings and the comparison below
  // would say little.
  ASSERT_EQ(pageClass.size(), 8u);
  ASSERT_EQ(cardClass.size(), 8u);
  EXPECT_NE(pageClass, cardClass);
  EXPECT_EQ(Read("app/page.gen.tpl"), "<section class=\"" + pageClass + "\"><div class=\"" +
                                          cardClass + "\"><p class=\"" + pageClass +
                                          "\">mine</p></div></section>");
}

TEST_F(Partials, MissingPartialStopsThePipeline) {
  // The walk goes a, b, c, so a shows a finished expansion, b the failure and c a template that
  // was not reached.
  Lay({{"app/a.tpl", "<part src=\"app/ok.tpl\"></part>"},
       {"app/b.tpl", "<part src=\"app/ok.tpl\"></part><part src=\"app/gone.tpl\"></part>"},
       {"app/c.tpl", "<part src=\"app/ok.tpl\"></part>"},
       {"app/ok.tpl", "ok<block>kept</block>"}});
  const std::string message = "open app/gone.gen.tpl: no such file or directory";
  const std::string located = message + " (<part src=\"app/gone.tpl\"> in app/b.tpl:1)";

  EXPECT_EQ(failureOf(Generate()), located);
  // A missing partial prints its message twice on one line, and in contrast to a missing nested
  // layout it ends the run.
  EXPECT_EQ(printed_,
            "ERROR: " + message + "ERROR: " + message + "\napp/b.gen.tpl\n" + located + "\n");
  EXPECT_EQ(Read("app/a.gen.tpl"), "ok<block>kept</block>");  // expanded; pass 5 never ran
  // The first part of b could be expanded, but the file is left whole and not half expanded.
  EXPECT_EQ(Read("app/b.gen.tpl"),
            "<part src=\"app/ok.tpl\"></part><part src=\"app/gone.tpl\"></part>");
  EXPECT_EQ(Read("app/c.gen.tpl"), "<part src=\"app/ok.tpl\"></part>");
  EXPECT_FALSE(Exists("app/pub/css/app.gen.css"));
}

TEST_F(Partials, SelfIncludingPartialHitsTheBound) {
  // The partial includes itself, so each expansion brings in another part element and just the
  // count of 1000 ends it.
  Lay({{"app/loop.tpl", "<part src=\"app/loop.tpl\"></part>"}});
  const std::string message =
      "partial expansion limit exceeded: more than 1000 part elements, next app/loop.gen.tpl";

  const std::string located = message + " (<part src=\"app/loop.tpl\"> in app/loop.tpl:1)";

  EXPECT_EQ(failureOf(Generate()), located);
  EXPECT_EQ(printed_, "ERROR: " + message + "\napp/loop.gen.tpl\n" + located + "\n");
  // The failed expansion is not written back, so the template still holds its single part element.
  EXPECT_EQ(Read("app/loop.gen.tpl"), "<part src=\"app/loop.tpl\"></part>");
}

}  // namespace
