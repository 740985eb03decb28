/*
 * Checks the steps that turn the styles of templates into one stylesheet. The text is cleaned and
 * parsed into rule records, selectors get the template's class, media blocks with the same prelude
 * are merged, and the rules are ordered and written out. Some tests compare the records of a
 * single step, while the Stylesheet tests send text through the whole chain by way of
 * stylesheetOf. Since scopeSelectors also changes the list it is given, and adds copies only to
 * the one it returns, later steps have to work on the returned list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/gen/css/css.hpp"

namespace gen::css {
namespace {

// The stylesheet text that one template's style gives when it is the only template.
std::string stylesheetOf(const std::string& style, const std::string& cls) {
  // Kept in a named variable because scopeSelectors rewrites the records it is handed.
  cssRuleList rules = toRuleList(style);
  cssRuleList scoped = scopeSelectors(rules, cls);
  return rulesToCSSstr(orderRules(mergeMediaRules(scoped)));
}

// Builds the expected record of a rule with a text block; its list of nested rules stays empty.
cssRule rule(std::string selector, std::string block) {
  return cssRule{"rule", std::move(selector), std::move(block), {}};
}

// A media record keeps its prelude in the selector field and leaves the block empty; its content
// is in the nested list alone.
cssRule media(std::string prelude, cssRuleList rules) {
  return cssRule{"media", std::move(prelude), "", std::move(rules)};
}

struct TextCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST(Clean, CollapsesWhiteSpaceThenRemovesComments) {
  const std::vector<TextCase> cases = {
      {"runs of every blank kind", "a \t\n\f\r b\n\nc", "a b c"},
      {"vertical tab is no blank", "a\vb", "a\vb"},
      {"comment between spaces leaves both", "a /* x */ b", "a  b"},
      {"comment across lines", "a/* x\n y */b", "ab"},
      {"nearest closing mark", "a/* x */b/* y */c", "abc"},
      {"slash star slash opens only", "a/*/ x */b", "ab"},
      {"unclosed comment stays", "a/* x", "a/* x"},
      {"closed then unclosed", "a/*x*/b/*c", "ab/*c"},
      {"bytes above 127 kept", "p{content:'\xc3\xa9\xe2\x82\xac'}",
       "p{content:'\xc3\xa9\xe2\x82\xac'}"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // The text is cleaned in place, so the constant case has to be copied first.
    std::string text = c.input;
    clean(text);
    EXPECT_EQ(text, c.want) << c.name;
  }
}

TEST(ToRuleList, ParsesRulesAndMediaBlocks) {
  struct Case {
    const char* name;
    std::string input;
    cssRuleList want;
  };
  // Braces count inside quotes too: in "p{content:'}'} q{r:s}" the quoted brace ends the rule, the
  // next one takes the depth below zero, and the one after q only brings it back to zero, so q is
  // not recorded. A statement has no block of its own and becomes part of the selector that
  // follows it. Whatever is left after the last closed rule is dropped.
  const std::vector<Case> cases = {
      {"two rules, selector trimmed, block untouched",
       " p { color:red } .a .b{x:y}",
       {rule("p", " color:red "), rule(".a .b", "x:y")}},
      {"media block parsed again",
       "@media (max-width:600px){p{a:b} q{c:d}}",
       {media("@media (max-width:600px)", {rule("p", "a:b"), rule("q", "c:d")})}},
      {"nested media",
       "@media a{@media b{p{x:y}}}",
       {media("@media a", {media("@media b", {rule("p", "x:y")})})}},
      {"quoted brace ends the rule", "p{content:'}'} q{r:s}", {rule("p", "content:'")}},
      {"unmatched brace puts depth out of step", "p{a:b}}q{c:d}", {rule("p", "a:b")}},
      {"keyframes keep nested braces",
       "@keyframes spin{from{a:b}}",
       {rule("@keyframes spin", "from{a:b}")}},
      {"statement runs into next selector",
       "@import url(x.css); p{a:b}",
       {rule("@import url(x.css); p", "a:b")}},
      {"braces in comments do not count", "/* p{a:b} */", {}},
      {"unclosed rule dropped", "p{a:b} q{c:d", {rule("p", "a:b")}},
      {"trailing text dropped", "p{a:b} stray", {rule("p", "a:b")}},
      {"empty selector", "{a:b}", {rule("", "a:b")}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toRuleList(c.input), c.want) << c.name;
}

TEST(ScopeSelectors, WorkedExampleRecords) {
  cssRuleList rules = toRuleList(
      "p{color:red} .a .b{x:y} :global body{m:0} h1:cascade{z:1} "
      "@media (max-width:600px){p{a:b}}");
  cssRuleList scoped = scopeSelectors(rules, "Abcdefgh");
  // A cascade rule gets the class as an ancestor instead of a suffix and appears twice: once in
  // its place, and once as a copy at the end with an empty type field. Both markers are still in
  // the selectors at this stage; they go only when the text is written.
  cssRuleList want = {
      rule("p.Abcdefgh", "color:red"),
      rule(".a.Abcdefgh .b.Abcdefgh", "x:y"),
      rule(":global body", "m:0"),
      rule(".Abcdefgh h1:cascade", "z:1"),
      media("@media (max-width:600px)", {rule("p.Abcdefgh", "a:b")}),
      cssRule{"", ".Abcdefgh h1:cascade", "z:1", {}},
  };
  EXPECT_EQ(scoped, want);
  // The given records are rewritten in place; the copy is only in the result.
  EXPECT_EQ(rules.size(), 5u);
  EXPECT_EQ(rules[0].selector, "p.Abcdefgh");
}

TEST(Stylesheet, WorkedExample) {
  // The cascade rule leads, written twice because of its copy. The global rule follows, and its
  // leading blank is what remains once the marker is cut from ":global body". The other rules keep
  // their source order, and the media block comes last.
  EXPECT_EQ(stylesheetOf("p{color:red} .a .b{x:y} :global body{m:0} h1:cascade{z:1} "
                         "@media (max-width:600px){p{a:b}}",
                         "Abcdefgh"),
            ".Abcdefgh h1{z:1}.Abcdefgh h1{z:1} body{m:0}p.Abcdefgh{color:red}"
            ".a.Abcdefgh .b.Abcdefgh{x:y}@media (max-width:600px){p.Abcdefgh{a:b}}");
}

TEST(Stylesheet, SelectorScoping) {
  // The class goes on every compound of a selector, after a pseudo-class but before a
  // pseudo-element, which has to stay at the end: "a:hover::after" gives "a:hover.C::after".
  // Blanks, commas and combinators inside brackets, quotes or parentheses do not start a new
  // compound. The old single-colon names count as pseudo-elements only when the whole name
  // matches, so "p:afterglow" is treated as a pseudo-class.
  const std::vector<TextCase> cases = {
      {"type", "p{a:b}", "p.C{a:b}"},
      {"descendants", ".a .b{a:b}", ".a.C .b.C{a:b}"},
      {"pseudo-class", "a:hover{a:b}", "a:hover.C{a:b}"},
      {"list item by item", "a, b{x:y}", "a.C, b.C{x:y}"},
      {"list without blanks", "a,b{x:y}", "a.C,b.C{x:y}"},
      {"child combinator", "a > b{x:y}", "a.C > b.C{x:y}"},
      {"combinators without blanks", "a>b+c~d{x:y}", "a.C>b.C+c.C~d.C{x:y}"},
      {"pseudo-element", "p::before{x:y}", "p.C::before{x:y}"},
      {"pseudo-class then element", "a:hover::after{x:y}", "a:hover.C::after{x:y}"},
      {"legacy pseudo-element", "p:first-letter{x:y}", "p.C:first-letter{x:y}"},
      {"legacy name as a prefix only", "p:afterglow{x:y}", "p:afterglow.C{x:y}"},
      {"bare pseudo-element", "::selection{x:y}", ".C::selection{x:y}"},
      {"attribute with blanks and comma", "a[title='x, y > z']{x:y}", "a[title='x, y > z'].C{x:y}"},
      {"attribute double quoted", "a[href=\"a b\"] i{x:y}", "a[href=\"a b\"].C i.C{x:y}"},
      {"not() left whole", "p:not(.a, .b){x:y}", "p:not(.a, .b).C{x:y}"},
      {"nth-child plus inside parens", "li:nth-child(2n + 1){x:y}", "li:nth-child(2n + 1).C{x:y}"},
      {"escaped colon", ".md\\:flex{x:y}", ".md\\:flex.C{x:y}"},
      {"universal", "*{x:y}", "*.C{x:y}"},
      {"comment between spaces keeps two", "a /* x */ b{c:d}", "a.C  b.C{c:d}"},
      {"bytes above 127", ".caf\xc3\xa9{content:'\xe2\x82\xac'}",
       ".caf\xc3\xa9.C{content:'\xe2\x82\xac'}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stylesheetOf(c.input, "C"), c.want) << c.name;
}

// Bodies of @supports, @container and @layer are scoped like top-level text, while those of
// @keyframes, @font-face, @page and @property pass through unchanged. A selector whose first
// compound is the html element, in either case, stays unscoped; html further along gets the class
// like any other.
TEST(Stylesheet, AtRulesAndMarkers) {
  // Each marked rule is put in front of those already there, which reverses them. For
  // "r1:cascade{a:1} p{c:3} r3:cascade{d:4}" the scoped list is r1, p, r3, copy of r1, copy of r3,
  // and the output is r3, r1, r3, r1, p. Text inside a media block is cleaned a second time, so
  // the two blanks left by a removed comment become one there, unlike at the top level.
  const std::vector<TextCase> cases = {
      {"keyframes kept", "@keyframes spin{from{a:b}to{a:c}}", "@keyframes spin{from{a:b}to{a:c}}"},
      {"font-face kept", "@font-face{font-family:x}", "@font-face{font-family:x}"},
      {"page kept", "@page :first{margin:0}", "@page :first{margin:0}"},
      {"property kept", "@property --x{syntax:'*'}", "@property --x{syntax:'*'}"},
      {"supports body scoped", "@supports (display:grid){p{a:b} q r{c:d}}",
       "@supports (display:grid){p.C{a:b}q.C r.C{c:d}}"},
      {"container body scoped", "@container card (min-width:4em){h2{a:b}}",
       "@container card (min-width:4em){h2.C{a:b}}"},
      {"layer body scoped", "@layer base{p{a:b}}", "@layer base{p.C{a:b}}"},
      {"layer statement before a layer block", "@layer reset, base; @layer base{p{a:b}} q{c:d}",
       "@layer reset, base; @layer base{p.C{a:b}}q.C{c:d}"},
      {"layer statement before a rule", "@layer a; p{a:b}", "@layer a; p.C{a:b}"},
      {"layer statement before a cascade rule", "@layer a; h1:cascade{a:b}",
       ".C h1{a:b}@layer a; .C h1{a:b}"},
      {"html rules are the page's", "html{font-size:62.5%} html.dark .card{a:b} HTML{c:d}",
       "html{font-size:62.5%}html.dark .card{a:b}HTML{c:d}"},
      {"html only as the first compound", "body html{a:b} .html{c:d} htmlx{e:f}",
       "body.C html.C{a:b}.html.C{c:d}htmlx.C{e:f}"},
      {"html inside media", "@media print{html{a:b} p{c:d}}", "@media print{html{a:b}p.C{c:d}}"},
      {"markers inside a group", "@supports (x:y){:global body{a:b} p{c:d}}",
       "@supports (x:y){ body{a:b}p.C{c:d}}"},
      {"media inside supports", "@supports (x:y){@media print{p{a:b}}}",
       "@supports (x:y){@media print{p.C{a:b}}}"},
      {"group is not moved behind media", "@media print{p{a:b}} @supports (x:y){q{c:d}} r{e:f}",
       "@supports (x:y){q.C{c:d}}r.C{e:f}@media print{p.C{a:b}}"},
      {"import not scoped", "@import url(x.css); p{a:b}", "@import url(x.css); p{a:b}"},
      {"import first", "p{a:b} :global h1{c:d} @import url(x.css); q{e:f}",
       "@import url(x.css); q{e:f} h1{c:d}p.C{a:b}"},
      {"root kept in place", "p{a:b} :root{--w:1px} q{c:d}", "p.C{a:b}:root{--w:1px}q.C{c:d}"},
      {"global marker as text", ":global(.foo) .bar{a:b}", "(.foo) .bar{a:b}"},
      {"both markers lose only cascade", "p{x:y} :global h1:cascade{a:b}",
       ":global h1{a:b}p.C{x:y}"},
      {"cascade list", "h1:cascade, h2{a:b}", ".C h1, .C h2{a:b}.C h1, .C h2{a:b}"},
      {"quoted brace", "p{content:'}'} q{r:s}", "p.C{content:'}"},
      {"unmatched brace", "p{a:b}}q{c:d}", "p.C{a:b}"},
      {"comment only", "/* nothing { here } */", ""},
      {"comment inside media cleaned again", "@media print{a /* x */ b{c:d}}",
       "@media print{a.C b.C{c:d}}"},
      {"marked rules reversed with their copies", "r1:cascade{a:1} p{c:3} r3:cascade{d:4}",
       ".C r3{d:4}.C r1{a:1}.C r3{d:4}.C r1{a:1}p.C{c:3}"},
      {"three globals reversed", ":global g1{a:1} p{b:2} :global g2{c:3} :global g3{d:4}",
       " g3{d:4} g2{c:3} g1{a:1}p.C{b:2}"},
      {"media cascade copy at the block end", "@media print{a:cascade{x:1} b{y:2}}",
       "@media print{.C a{x:1}.C a{x:1}b.C{y:2}}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stylesheetOf(c.input, "C"), c.want) << c.name;
}

TEST(MergeMediaRules, OneBlockPerPreludeInOrderOfFirstAppearance) {
  // Preludes are compared as text, so "(max-width: 600px)" and "(max-width:600px)" stay separate
  // blocks although they mean the same. Plain rules move ahead of all media blocks; a merged block
  // takes the place of its first appearance among the blocks and gathers rules in source order.
  cssRuleList rules = {
      media("@media b", {rule("p1", "x")}),
      rule("q", "y"),
      media("@media a", {rule("p2", "x")}),
      media("@media b", {rule("p3", "x")}),
      media("@media (max-width: 600px)", {rule("p4", "x")}),
      media("@media (max-width:600px)", {rule("p5", "x")}),
      rule("r", "z"),
  };
  cssRuleList want = {
      rule("q", "y"),
      rule("r", "z"),
      media("@media b", {rule("p1", "x"), rule("p3", "x")}),
      media("@media a", {rule("p2", "x")}),
      media("@media (max-width: 600px)", {rule("p4", "x")}),
      media("@media (max-width:600px)", {rule("p5", "x")}),
  };
  EXPECT_EQ(mergeMediaRules(rules), want);
}

TEST(MergeMediaRules, TwoTemplatesShareAPrelude) {
  cssRuleList all;
  for (const char* cls : {"First", "Second"}) {
    // Parsed afresh for each class, since a list already scoped for First would carry that class
    // into the second pass.
    cssRuleList rules = toRuleList("@media print{p{a:b}} h{c:d}");
    cssRuleList scoped = scopeSelectors(rules, cls);
    all.insert(all.end(), scoped.begin(), scoped.end());
  }
  // Merging after both lists are joined is what puts the rules of both templates into a single
  // print block.
  EXPECT_EQ(rulesToCSSstr(orderRules(mergeMediaRules(all))),
            "h.First{c:d}h.Second{c:d}@media print{p.First{a:b}p.Second{a:b}}");
}

TEST(MergeMediaRules, OnlyTheTopLevelIsMerged) {
  // The two inner blocks share a prelude and still stay apart, so the result has to equal the
  // input.
  cssRuleList rules = {media(
      "@media a", {media("@media b", {rule("p", "1")}), media("@media b", {rule("q", "2")})})};
  EXPECT_EQ(mergeMediaRules(rules), rules);
}

TEST(RulesToCSSstr, EmptyListGivesEmptyText) {
  EXPECT_EQ(rulesToCSSstr({}), "");
}

}  // namespace
}  // namespace gen::css
