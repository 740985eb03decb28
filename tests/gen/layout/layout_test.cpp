/*
 * Checks how a page's layout element is replaced by the layout file it names, with the page's
 * blocks filling the layout's blocks of the same id. Each ProcessHTML case runs in a scratch
 * directory with its own files and compares the resulting text, often along with what was printed.
 * Block tags outlive that step and are removed by clean, so the big table compares cleaned text
 * while other tests look at the raw result.
 */
#include "pkg/gen/layout/layout.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/scratch.hpp"

namespace layout {
namespace {

using scratch::Files;
using Applied = scratch::Outcome;

Applied applyIn(const Files& files, const std::string& page) {
  return scratch::RunIn(files, page, [](const std::string& text) { return ProcessHTML(text); });
}

std::string cleaned(const std::string& text) {
  const domquery::NodePtr root = domquery::LoadHTML(text);
  clean(root);
  return root->InnerHTML();
}

TEST(ProcessHTML, FillsLayoutBlocksFromPageBlocks) {
  struct Case {
    const char* name;
    Files files;
    std::string page;
    std::string want;  // after ProcessHTML and clean
  };
  const std::string twoBlocks = "<h>[<block id=\"a\">A0</block>|<block id=\"b\">B0</block>]</h>";
  // A src of app/base.tpl is read from app/base.gen.tpl, which is why the files carry the
  // generated name. In the three-level row the section is resolved first: its main block fills the
  // base and brings the body block along, so the page's P can then land inside S[...]. In the
  // nested row, block a receives all of "oio" and b receives its own "i" again.
  const Case cases[] = {
      {"no layout: unchanged", {}, "x<block id=\"a\">y</block>", "xy"},
      {"two blocks filled",
       {{"app/base.gen.tpl", twoBlocks}},
       "<layout src=\"/app/base.tpl\"><block id=\"b\">B</block><block id=\"a\">A</block></layout>",
       "<h>[A|B]</h>"},
      {"unmatched layout block keeps its default",
       {{"app/base.gen.tpl", twoBlocks}},
       "<layout src=\"app/base.tpl\"><block id=\"b\">B</block></layout>",
       "<h>[A0|B]</h>"},
      {"unmatched page block and loose content are dropped; outside content stays",
       {{"app/base.gen.tpl", twoBlocks}},
       "before<layout src=\"app/base.tpl\">loose<block id=\"z\">Z</block></layout>after",
       "before<h>[A0|B0]</h>after"},
      {"a block without id fills every layout block without id",
       {{"app/base.gen.tpl", "<block>1</block>-<block>2</block>-<block id=\"a\">3</block>"}},
       "<layout src=\"app/base.tpl\"><block>N</block></layout>",
       "N-N-3"},
      {"the last page block of an id wins",
       {{"app/base.gen.tpl", twoBlocks}},
       "<layout src=\"app/base.tpl\"><block id=\"a\">first</block><block id=\"a\">second</block>"
       "</layout>",
       "<h>[second|B0]</h>"},
      {"a nested page block fills its own match as well",
       {{"app/base.gen.tpl", twoBlocks}},
       "<layout src=\"app/base.tpl\"><block id=\"a\">o<block id=\"b\">i</block>o</block></layout>",
       "<h>[oio|i]</h>"},
      {"filling an enclosing layout block replaces a nested one",
       {{"app/base.gen.tpl", "<block id=\"o\">(<block id=\"i\">I0</block>)</block>"}},
       "<layout src=\"app/base.tpl\"><block id=\"i\">I</block><block id=\"o\">O</block></layout>",
       "O"},
      {"three levels: the section fills the base, the page fills the result",
       {{"app/base.gen.tpl", "<html>{<block id=\"main\">M0</block>}</html>"},
        {"app/section.gen.tpl",
         "<layout src=\"app/base.tpl\"><block id=\"main\">S[<block id=\"body\">B0</block>]"
         "</block></layout>"}},
       "<layout src=\"app/section.tpl\"><block id=\"body\">P</block></layout>",
       "<html>{S[P]}</html>"},
      {"only the first layout element is applied",
       {{"app/base.gen.tpl", "L"}},
       "<layout src=\"app/base.tpl\"></layout><layout src=\"app/base.tpl\"></layout>",
       "L<layout src=\"app/base.tpl\"></layout>"},
      {"a plain file is used unchanged as the layout",
       {{"plain/frame.html", "<frame><block id=\"a\">d</block></frame>"}},
       "<layout src=\"/plain/frame.html\"><block id=\"a\">x</block></layout>",
       "<frame>x</frame>"},
  };
  for (const Case& c : cases) {
    const Applied got = applyIn(c.files, c.page);
    EXPECT_EQ(cleaned(got.text), c.want) << c.name;
    EXPECT_EQ(got.printed, "") << c.name;
  }
}

TEST(ProcessHTML, KeepsBlockTagsForTheCleanUp) {
  // The tags have to stay because a filled layout can hold blocks that the page above it fills
  // next; unwrapping them early would leave that level nothing to match.
  const Applied got = applyIn({{"app/base.gen.tpl", "[<block id=\"a\">d</block>]"}},
                              "<layout src=\"app/base.tpl\"><block id=\"a\">x</block></layout>");
  EXPECT_EQ(got.text, "[<block id=\"a\">x</block>]");
}

TEST(ProcessHTML, MissingLayoutFails) {
  const std::string message = "open app/none.gen.tpl: no such file or directory";
  const Applied got = applyIn({}, "<layout src=\"app/none.tpl\"><block>x</block></layout>");
  EXPECT_EQ(got.text, "failure: " + message);
  EXPECT_EQ(got.printed, "ERROR: " + message);

  // Without a src the path is empty, so nothing stands between "open " and the colon.
  const Applied noSrc = applyIn({}, "<layout></layout>");
  EXPECT_EQ(noSrc.text, "failure: open : no such file or directory");
}

TEST(ProcessHTML, MissingInnerLayoutGivesAnEmptyLayout) {
  const std::string message = "open app/gone.gen.tpl: no such file or directory";
  // The missing file is one level down, not the page's own layout. The section then counts as
  // empty, so its trailing S is lost too, while the page's a and b remain and the run does not
  // fail.
  const Applied got = applyIn({{"app/section.gen.tpl", "<layout src=\"app/gone.tpl\"></layout>S"}},
                              "a<layout src=\"app/section.tpl\"><block>x</block></layout>b");
  EXPECT_EQ(got.text, "ab");
  // The message is printed twice, and only the second copy ends in a line break.
  EXPECT_EQ(got.printed, "ERROR: " + message + "ERROR: " + message + "\n");

  // Only the level directly above the missing file loses its layout.
  const Applied deeper =
      applyIn({{"app/top.gen.tpl", "T[<layout src=\"app/section.tpl\"></layout>]"},
               {"app/section.gen.tpl", "<layout src=\"app/gone.tpl\"></layout>S"}},
              "<layout src=\"app/top.tpl\"></layout>");
  EXPECT_EQ(deeper.text, "T[]");
}

TEST(ProcessHTML, NestingIsBounded) {
  const std::string message =
      "layout nesting limit exceeded: more than 32 levels, next app/self.gen.tpl";
  const Applied self = applyIn({{"app/self.gen.tpl", "<layout src=\"app/self.tpl\"></layout>"}},
                               "<layout src=\"app/self.tpl\"></layout>");
  // Unlike a missing inner layout, hitting the limit fails the whole page, however deep it
  // happens.
  EXPECT_EQ(self.text, "failure: " + message);
  EXPECT_EQ(self.printed, "ERROR: " + message);

  // A chain of exactly 32 layouts applies; one more fails.
  Files chain;
  // Files l1 to l31 each hold their number and name the next one, so the result runs "1", "2" and
  // so on to "31", then "end" from l32.
  for (int i = 1; i < kMaxNesting; ++i) {
    chain["app/l" + std::to_string(i) + ".gen.tpl"] =
        std::to_string(i) + "<layout src=\"app/l" + std::to_string(i + 1) + ".tpl\"></layout>";
  }
  // The 32 here, the 33 below and the 32 in the messages are written out, so they must change
  // along with kMaxNesting.
  chain["app/l32.gen.tpl"] = "end";
  std::string want;
  for (int i = 1; i < kMaxNesting; ++i)
    want += std::to_string(i);
  EXPECT_EQ(applyIn(chain, "<layout src=\"app/l1.tpl\"></layout>").text, want + "end");

  // l32 now asks for a 33rd layout. That file exists, so the failure can only come from the limit.
  chain["app/l32.gen.tpl"] = "<layout src=\"app/l33.tpl\"></layout>";
  chain["app/l33.gen.tpl"] = "end";
  EXPECT_EQ(applyIn(chain, "<layout src=\"app/l1.tpl\"></layout>").text,
            "failure: layout nesting limit exceeded: more than 32 levels, next app/l33.gen.tpl");
}

TEST(Clean, UnwrapsEveryBlockKeepingContentInOrder) {
  // In the last row the parser ends the unclosed block at the end of the text, so it unwraps like
  // a closed one.
  const std::pair<const char*, const char*> cases[] = {
      {"no blocks here", "no blocks here"},
      {"a<block id=\"x\">b<block>c<block>d</block>e</block>f</block>g", "abcdefg"},
      {"<div><block>1</block><p><block id=\"2\">2</block></p></div>", "<div>1<p>2</p></div>"},
      {"<block>unclosed<i>x</i>", "unclosed<i>x</i>"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(cleaned(text), want) << text;
}

}  // namespace
}  // namespace layout
