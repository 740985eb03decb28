/*
 * Checks how part elements in a page are replaced by the partial files they name, with the
 * element's content moving into the partial's first slot. Each expansion runs among its own
 * scratch files, and a failed one shows up as text beginning with "failure: ". What a partial
 * brings in is expanded as well, so partials can nest; the later tests cover files that cannot be
 * read, the repeated error output and the limit of 1000 expansions that stops a partial including
 * itself.
 */
#include "pkg/gen/partial/partial.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pkg/gen/partial/include.hpp"
#include "tests/gen/scratch.hpp"

namespace partial {
namespace {

using scratch::Files;
using Expansion = scratch::Outcome;

// Lays out files in a fresh working directory and expands page there.
Expansion expand(const Files& files, const std::string& page) {
  return scratch::RunIn(files, page, [](const std::string& text) { return ProcessHTML(text); });
}

TEST(IncludePath, StripsOneSlashAndUsesTheGeneratedTemplate) {
  // One leading slash goes, then the first ".tpl" becomes ".gen.tpl", even inside a directory name
  // as in the fourth row. A second slash survives and makes the path absolute, and a name without
  // ".tpl" is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"/app/parts/card.tpl", "app/parts/card.gen.tpl"},
      {"app/parts/card.tpl", "app/parts/card.gen.tpl"},
      {"//etc/card.tpl", "/etc/card.gen.tpl"},
      {"app/x.tpl/card.tpl", "app/x.gen.tpl/card.tpl"},
      {"app/parts/plain.html", "app/parts/plain.html"},
      {"", ""},
  };
  for (const auto& [src, want] : cases)
    EXPECT_EQ(IncludePath(src), want) << src;
}

TEST(ProcessHTML, ExpandsPartsAndFillsSlots) {
  struct Case {
    const char* name;
    Files files;
    std::string page;
    std::string want;
  };
  // In the nested row the content goes in first: X fills the slot inside outer's own part, and
  // expanding inner around it then gives "({X})". In the last row the parser ignores the slash
  // that would close an unknown element, so the part takes in "tail" and the div's close tag is
  // used up on ending it, which is why the result has none.
  const Case cases[] = {
      {"no part: text as it was", {}, "<p>a</p>b<!-- c -->", "<p>a</p>b<!-- c -->"},
      {"content goes into the slot",
       {{"app/card.gen.tpl", "[<slot>default</slot>]"}},
       "a<part src=\"/app/card.tpl\">X<b>y</b></part>b",
       "a[X<b>y</b>]b"},
      {"partial without slot: content dropped",
       {{"app/card.gen.tpl", "[card]"}},
       "<part src=\"app/card.tpl\">X</part>",
       "[card]"},
      {"only the first of two slots is filled",
       {{"app/card.gen.tpl", "<slot></slot>|<slot>second</slot>"}},
       "<part src=\"app/card.tpl\">X</part>",
       "X|<slot>second</slot>"},
      {"empty part removes the slot and what it held",
       {{"app/card.gen.tpl", "[<slot><i>default</i></slot>]"}},
       "<part src=\"app/card.tpl\"></part>",
       "[]"},
      {"/app/ and app/ read the same file",
       {{"app/card.gen.tpl", "C"}},
       "<part src=\"/app/card.tpl\"></part><part src=\"app/card.tpl\"></part>",
       "CC"},
      {"nested partials expand completely",
       {{"app/outer.gen.tpl", "(<part src=\"app/inner.tpl\"><slot></slot></part>)"},
        {"app/inner.gen.tpl", "{<slot></slot>}"}},
       "<part src=\"app/outer.tpl\">X</part>",
       "({X})"},
      {"a part inside slot content is expanded too",
       {{"app/box.gen.tpl", "[<slot></slot>]"}, {"app/dot.gen.tpl", "."}},
       "<part src=\"app/box.tpl\"><part src=\"app/dot.tpl\"></part></part>",
       "[.]"},
      {"three parts in document order, the same partial twice",
       {{"app/a.gen.tpl", "A<slot></slot>"}, {"app/b.gen.tpl", "B<slot></slot>"}},
       "<part src=\"app/a.tpl\">1</part><part src=\"app/b.tpl\">2</part>"
       "<part src=\"app/a.tpl\">3</part>",
       "A1B2A3"},
      {"a src without .tpl names a plain file used unchanged",
       {{"app/plain.html", "<em>plain</em><slot></slot>"}},
       "<part src=\"/app/plain.html\">X</part>",
       "<em>plain</em>X"},
      {"a self-closed part is still open: the div's close tag closes it",
       {{"app/card.gen.tpl", "[<slot></slot>]"}},
       "<div><part src=\"app/card.tpl\"/>tail</div>",
       "<div>[tail]"},
  };
  for (const Case& c : cases) {
    const Expansion got = expand(c.files, c.page);
    EXPECT_EQ(got.text, c.want) << c.name;
  }
}

TEST(ProcessHTML, MissingPartialPrintsOncePerLevelAndFails) {
  struct Case {
    const char* name;
    Files files;
    std::string page;
    std::string want;
    std::string printed;
  };
  const std::string missing = "open app/missing.gen.tpl: no such file or directory";
  // The count of messages follows the depth reached: two parts that expand and a third that fails
  // give three copies, with no line break between them. The directory row creates app/dir through
  // the file f inside it, so the path can be opened but not read.
  const Case cases[] = {
      {"first part missing: printed once",
       {},
       "<part src=\"app/missing.tpl\"></part>",
       "failure: " + missing,
       "ERROR: " + missing},
      {"after two expansions: printed three times",
       {{"app/ok.gen.tpl", "ok"}},
       "<part src=\"app/ok.tpl\"></part><part src=\"app/ok.tpl\"></part>"
       "<part src=\"app/missing.tpl\"></part>",
       "failure: " + missing,
       "ERROR: " + missing + "ERROR: " + missing + "ERROR: " + missing},
      {"part without src reads the empty path",
       {},
       "<part>x</part>",
       "failure: open : no such file or directory",
       "ERROR: open : no such file or directory"},
      {"two leading slashes name an absolute path",
       {},
       "<part src=\"//vorn-no-such-dir/card.tpl\"></part>",
       "failure: open /vorn-no-such-dir/card.gen.tpl: no such file or directory",
       "ERROR: open /vorn-no-such-dir/card.gen.tpl: no such file or directory"},
      {"a directory cannot be read as a partial",
       {{"app/dir/f", ""}},
       "<part src=\"app/dir\"></part>",
       "failure: read app/dir: is a directory",
       "ERROR: read app/dir: is a directory"},
  };
  for (const Case& c : cases) {
    const Expansion got = expand(c.files, c.page);
    EXPECT_EQ(got.text, c.want) << c.name;
    // Compared as a whole, so one copy of the message more or less fails the row.
    EXPECT_EQ(got.printed, c.printed) << c.name;
  }
}

TEST(ProcessHTML, SelfIncludingPartialHitsTheExpansionLimit) {
  // Each expansion puts in another part naming the same file, so the page never runs out of parts
  // and only the limit ends it. The message names the file that would have come next.
  const Expansion got = expand({{"app/loop.gen.tpl", "x<part src=\"app/loop.tpl\"></part>"}},
                               "<part src=\"app/loop.tpl\"></part>");
  const std::string message =
      "partial expansion limit exceeded: more than 1000 part elements, next app/loop.gen.tpl";
  EXPECT_EQ(got.text, "failure: " + message);
  // Printed once, not once per expansion: the message must stay readable.
  EXPECT_EQ(got.printed, "ERROR: " + message);
}

TEST(ProcessHTML, ExactlyTheLimitOfPartsStillExpands) {
  // 10 parts of a partial that holds 99 parts: 10 + 990 = 1000 expansions, while the page never
  // holds more than about a hundred part elements at once.
  std::string ninetyNine;
  for (int i = 0; i < 99; ++i)
    ninetyNine += "<part src=\"app/d.tpl\"></part>";
  std::string page;
  for (int i = 0; i < 10; ++i)
    page += "<part src=\"app/t.tpl\"></part>";
  const Expansion got = expand({{"app/t.gen.tpl", ninetyNine}, {"app/d.gen.tpl", "."}}, page);
  // The outer partial has no text of its own, so just the dots remain: 10 * 99 = 990.
  EXPECT_EQ(got.text, std::string(990, '.'));
  EXPECT_EQ(got.printed, "");

  // The added part comes last, as number 1001, and has no src. The expected failure is still the
  // limit and not an empty path that cannot be opened, so the count must be checked before the
  // file is read.
  const Expansion oneMore =
      expand({{"app/t.gen.tpl", ninetyNine}, {"app/d.gen.tpl", "."}}, page + "<part></part>");
  EXPECT_TRUE(oneMore.text.starts_with("failure: partial expansion limit exceeded"))
      << oneMore.text;
}

}  // namespace
}  // namespace partial
