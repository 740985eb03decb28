/*
 * Tests the helpers that prepare a page's HTML: isExcludedTag names the elements that take no
 * class, AddClassAttr adds a class to the others, and ExtractCSS moves a style's content out of
 * the page. AddClassAttr returns new text, while ExtractCSS returns the CSS and changes the page
 * it is given. The tests compare whole strings, so a changed blank or quote in the output counts
 * as a failure.
 */
#include "pkg/gen/html/html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gen::html {
namespace {

// The comparison is exact and case-sensitive, and the argument must be the bare name. The entry
// with a line end and an id shows that nothing is trimmed here: a caller that cuts the name badly
// gets false, and the script would be marked.
TEST(IsExcludedTag, ExactNamesOnly) {
  for (const char* name : {"html", "head", "style", "script", "link", "meta", "title", "slot",
                           "block", "layout", "part"}) {
    EXPECT_TRUE(isExcludedTag(name)) << name;
  }
  for (const char* name : {"body", "div", "img", "br", "HEAD", "Script", "br/", "/div", "parts",
                           "script\nid=\"x\"", ""}) {
    EXPECT_FALSE(isExcludedTag(name)) << name;
  }
}

struct Case {
  const char* name;
  std::string input;
  std::string want;
};

// A new class goes behind the existing ones, so "a b" becomes "a b C", and an element without a
// class gets the attribute last. Body is marked although html and head are not, and HEAD in
// capitals is marked because the excluded names match in lower case only.
TEST(AddClassAttr, MarksEveryElementThatIsNotExcluded) {
  const std::vector<Case> cases = {
      {"nested elements", "<div><p>x</p></div>", "<div class=\"C\"><p class=\"C\">x</p></div>"},
      {"existing classes kept in order", "<div class=\"a b\">x</div>",
       "<div class=\"a b C\">x</div>"},
      {"void and self-closing elements", "<br><img src=\"a.png\">",
       "<br class=\"C\"><img src=\"a.png\" class=\"C\">"},
      {"excluded names untouched",
       "<html><head><title>t</title><meta charset=\"utf-8\"><link rel=\"icon\">"
       "<style>p{}</style><script>x()</script></head><body><slot></slot>"
       "<block id=\"b\"></block><layout src=\"l\"></layout><part src=\"p\"></part></body></html>",
       "<html><head><title>t</title><meta charset=\"utf-8\"><link rel=\"icon\">"
       "<style>p{}</style><script>x()</script></head><body class=\"C\"><slot></slot>"
       "<block id=\"b\"></block><layout src=\"l\"></layout><part src=\"p\"></part></body></html>"},
      {"capitalised excluded name", "<HEAD>x</HEAD>", "<HEAD class=\"C\">x</HEAD>"},
      {"text, comments and close tags untouched", "a<!-- c --><i>b</i>c",
       "a<!-- c --><i class=\"C\">b</i>c"},
      {"no elements", "just text", "just text"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddClassAttr(c.input, "C"), c.want) << c.name;
}

// If the name ended only at a blank, the script and link rows would not be recognised as excluded
// and would get the class. The third row also shows that marking rewrites the tag: the tab becomes
// a blank, while the unquoted id stays unquoted. Excluded tags keep their line ends.
TEST(AddClassAttr, TagNamesEndAtAnyWhiteSpace) {
  const std::vector<Case> cases = {
      {"script name before a line end", "<script\nid=\"s\">x()</script>",
       "<script\nid=\"s\">x()</script>"},
      {"link name before a line end", "<link\n  href=\"a.css\" rel=stylesheet>",
       "<link\n  href=\"a.css\" rel=stylesheet>"},
      {"div name before a tab", "<div\tid=x>t</div>", "<div id=x class=\"C\">t</div>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddClassAttr(c.input, "C"), c.want) << c.name;
}

// For "first of two" the call returns "p{x}" and the page becomes "ab" followed by the second
// style, so one call takes one style. The element goes with its attributes, but the blanks around
// it stay. An empty style is left in the page.
TEST(ExtractCSS, TakesOnlyTheFirstNonEmptyStyle) {
  struct ExtractCase {
    const char* name;
    std::string page;
    std::string wantCss;
    std::string wantPage;
  };
  const std::vector<ExtractCase> cases = {
      {"no style", "<p>x</p>", "", "<p>x</p>"},
      {"empty style stays", "<style></style><p>x</p>", "", "<style></style><p>x</p>"},
      {"first of two", "a<style>p{x}</style>b<style>q{y}</style>", "p{x}", "ab<style>q{y}</style>"},
      {"attributes dropped with it", "<style media=\"print\">p{x}</style><i>t</i>", "p{x}",
       "<i>t</i>"},
      {"blanks around stay", "<div>\n  <style>\np{}\n</style>\n</div>", "\np{}\n",
       "<div>\n  \n</div>"},
      {"markup inside style is text", "<style>p{content:'<b>'}</style>", "p{content:'<b>'}", ""},
  };
  for (const auto& c : cases) {
    // A copy, because ExtractCSS edits its argument and the table is const.
    std::string page = c.page;
    EXPECT_EQ(ExtractCSS(page), c.wantCss) << c.name;
    EXPECT_EQ(page, c.wantPage) << c.name;
  }
}

}  // namespace
}  // namespace gen::html
