/*
 * Pins down how getTokenList cuts markup text into tokens, and how getTokType, getTagName and
 * isSelfClosing read a single token. The tables pair an input with its exact expected result, so a
 * change in behaviour shows up as a failing row. A random round trip covers inputs that no table
 * lists: both the joined tokens and the tree LoadHTML builds must give the text back byte for
 * byte. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/reference.hpp"

namespace domquery {
namespace {

using Tokens = std::vector<std::string>;

// One row of the tokenizer table. The name is streamed into the failure message, so keep it
// telling: a failing comparison of token lists does not show which rule was broken.
struct TokenCase {
  const char* name;
  std::string text;
  Tokens tokens;
};

// In the expected lists text stands at even indexes and markup at odd ones, so a list has an odd
// length and both starts and ends with text, empty where there is none. Two touching tags
// therefore give five tokens: empty, tag, empty, tag, empty. Keep this alternation when adding a
// row; a code section opened by a less-than sign and a question mark counts as text, which is why
// the xml declaration is found at index 0.
TEST(TokenList, Table) {
  // Three groups of rows matter most when the scanner changes. Quotes, template actions and
  // comments hide a closing bracket, so the tag runs on past it. Raw-text elements such as script
  // and style hold their content in one text token up to their own end tag, in any letter case.
  // Context can undo that: inside svg a style holds markup again, until the svg closes or a p tag
  // breaks out of it, and a block element inside a title is still cut out as markup.
  const std::vector<TokenCase> cases = {
      {"empty text is one empty token", "", {""}},
      {"text without brackets", "plain text é", {"plain text é"}},
      {"slash inside text", "<p>1/2</p>", {"", "<p>", "1/2", "</p>", ""}},
      {"touching tags have an empty token between", "<a><b>", {"", "<a>", "", "<b>", ""}},
      {"> inside a double-quoted value", "<a title=\"x>y\">", {"", "<a title=\"x>y\">", ""}},
      {"< and > inside quoted values",
       "<source media=\"(width < 800px)\" srcset='a>b'>",
       {"", "<source media=\"(width < 800px)\" srcset='a>b'>", ""}},
      {"an action with quotes inside a quoted value",
       "<a href=\"{{printf \"%s>\" .X}}\">t</a>",
       {"", "<a href=\"{{printf \"%s>\" .X}}\">", "t", "</a>", ""}},
      {"an action outside quotes",
       "<p {{if .A}}hidden{{end}}>",
       {"", "<p {{if .A}}hidden{{end}}>", ""}},
      {"> in text is text", "a > b", {"a > b"}},
      {"a lone < in text is text",
       "<pre>if (a <= b && c< d) x</pre>",
       {"", "<pre>", "if (a <= b && c< d) x", "</pre>", ""}},
      {"a comment is opaque", "<!-- a > <b>b</b> -->", {"", "<!-- a > <b>b</b> -->", ""}},
      {"a conditional comment holds its script",
       "<!--[if lt IE 9]><script src=\"h.js\"></script><![endif]--><p>",
       {"", "<!--[if lt IE 9]><script src=\"h.js\"></script><![endif]-->", "", "<p>", ""}},
      {"empty comments", "<!--><!--->x", {"", "<!-->", "", "<!--->", "x"}},
      {"an unclosed comment runs to the end", "<!-- a <b>", {"", "<!-- a <b>", ""}},
      {"doctype", "<!DOCTYPE html><p>", {"", "<!DOCTYPE html>", "", "<p>", ""}},
      {"xml declaration glued to the line end",
       "<?xml version=\"1.0\"?>\n<html>",
       {"<?xml version=\"1.0\"?>\n", "<html>", ""}},
      {"code section between tags",
       "<i>a<?php if($a>1) ?>b</i>",
       {"", "<i>", "a<?php if($a>1) ?>b", "</i>", ""}},
      {"code section holding tags", "<?php echo '<b>'; ?>", {"<?php echo '<b>'; ?>"}},
      {"code section without ?> ends at its >",
       "<?import namespace=\"v\"><p>x</p>",
       {"<?import namespace=\"v\">", "<p>", "x", "</p>", ""}},
      {"code section followed by another ends at its >",
       "<?x a><b>c</b><?y ?>",
       {"<?x a>", "<b>", "c", "</b>", "<?y ?>"}},
      {"code section inside a tag", "<a href=\"<?= $u ?>\">", {"", "<a href=\"<?= $u ?>\">", ""}},
      {"unquoted value with ?", "<a href=x?>t<b>", {"", "<a href=x?>", "t", "<b>", ""}},
      {"empty style", "<style></style>", {"", "<style>", "", "</style>", ""}},
      {"style keeps brackets whole",
       "<style>a>b{c:d}</style>",
       {"", "<style>", "a>b{c:d}", "</style>", ""}},
      {"script keeps brackets whole",
       "<script>if (a<b && c>d) {}</script>",
       {"", "<script>", "if (a<b && c>d) {}", "</script>", ""}},
      {"script beginning with markup",
       "<script type=\"t\"><b>x</b></script>",
       {"", "<script type=\"t\">", "<b>x</b>", "</script>", ""}},
      {"raw-text elements in any case",
       "<SCRIPT>a<b</Script ><TextArea><div class=\"box\"></div></textarea>",
       {"", "<SCRIPT>", "a<b", "</Script >", "", "<TextArea>", "<div class=\"box\"></div>",
        "</textarea>", ""}},
      {"title, iframe, noscript, xmp, noembed",
       "<title>a<b></title><iframe><p></iframe><noscript><p></noscript><xmp><p></xmp>"
       "<noembed><p></noembed>",
       {"", "<title>",    "a<b>", "</title>",    "", "<iframe>", "<p>", "</iframe>",
        "", "<noscript>", "<p>",  "</noscript>", "", "<xmp>",    "<p>", "</xmp>",
        "", "<noembed>",  "<p>",  "</noembed>",  ""}},
      {"raw text ends only at its own end tag",
       "<script>x</style>y</scripts></script>",
       {"", "<script>", "x</style>y</scripts>", "</script>", ""}},
      {"</script does not cut a style",
       "<style>a</script>b</style>",
       {"", "<style>", "a</script>b", "</style>", ""}},
      {"unfinished end tag at the end", "<style>a</style", {"", "<style>", "a</style"}},
      {"end tag with a line end", "<style>a</style\n>", {"", "<style>", "a", "</style\n>", ""}},
      {"a self-closing script still holds raw text",
       "<script src=x /><p></script>",
       {"", "<script src=x />", "<p>", "</script>", ""}},
      {"tag name ends at white space",
       "<link\nhref=\"a\"><script\tsrc=\"b\"></script>",
       {"", "<link\nhref=\"a\">", "", "<script\tsrc=\"b\">", "", "</script>", ""}},
      {"the generator's elements stay markup in a title",
       "<title><block id=\"t\">a<b</block> <i></title>",
       {"", "<title>", "", "<block id=\"t\">", "a<b", "</block>", " <i>", "</title>", ""}},
      {"a script keeps an escaped script in a comment",
       "<script>a<!--<script>b</script>-->c</script>d",
       {"", "<script>", "a<!--<script>b</script>-->c", "</script>", "d"}},
      {"a script comment without a nested script ends at the end tag",
       "<script><!-- a </script>b",
       {"", "<script>", "<!-- a ", "</script>", "b"}},
      {"svg style and title hold markup",
       "<svg><style><b></style><title>t</title></svg><style><b></style>",
       {"", "<svg>", "", "<style>", "", "<b>", "", "</style>", "", "<title>", "t", "</title>", "",
        "</svg>", "", "<style>", "<b>", "</style>", ""}},
      {"a breakout tag leaves svg",
       "<svg><p><style><b></style>",
       {"", "<svg>", "", "<p>", "", "<style>", "<b>", "</style>", ""}},
      {"a self-closed svg opens nothing",
       "<svg/><style><b></style>",
       {"", "<svg/>", "", "<style>", "<b>", "</style>", ""}},
      {"CDATA holds markup", "<![CDATA[a>b<i>]]><i>", {"", "<![CDATA[a>b<i>]]>", "", "<i>", ""}},
      {"plaintext runs to the end",
       "<plaintext></plaintext><b>",
       {"", "<plaintext>", "</plaintext><b>"}},
      {"a tag cut off by the end is text", "a<p title=\"x>", {"a<p title=\"x>"}},
      {"< as the last byte", "a<", {"a<"}},
      {"> as the first byte", ">a", {">a"}},
      {"two < in a row", "<<", {"<<"}},
      {"</ and a non-letter", "a</ x>b", {"a", "</ x>", "b"}},
      {"bytes above 127 unchanged", "<p>\xc3\xa9\xff</p>", {"", "<p>", "\xc3\xa9\xff", "</p>", ""}},
  };
  // The loop uses EXPECT rather than ASSERT, so one broken rule does not hide the rows after it.
  for (const TokenCase& c : cases) {
    EXPECT_EQ(getTokenList(c.text), c.tokens) << c.name;
  }
}

// Tokens cut the text without losing or adding a byte, and a parse serialises to its text.
TEST(TokenList, RoundTripsExactlyOnRandomText) {
  // A fixed seed makes the engine deliver the same sequence in each run, so a failing text can be
  // reproduced.
  std::mt19937 rng(7);
  for (int n = 0; n < 4000; ++n) {
    const std::string text = reference::RandomMarkup(rng, 60);
    std::string joined;
    // Joining with no separator is the point: a dropped, doubled or normalised byte makes the
    // result differ from the input.
    for (const std::string& tok : getTokenList(text))
      joined += tok;
    // ASSERT ends the test at the first bad text, which the message prints, instead of flooding
    // the output with up to 4000 failures.
    ASSERT_EQ(joined, text);
    // This repeats the check one layer up: the tree must keep the tokens in order, including
    // unmatched close tags and unfinished markup.
    ASSERT_EQ(LoadHTML(text)->InnerHTML(), text);
  }
}

// The type follows from how the token begins and from its name, not from well-formedness. A slash
// counts only right after the opening bracket, so "//x" is text, while an unfinished close tag is
// already "close". Being self-closing depends on the name: a path element ending in a slash is
// "open", and so is BR in capitals, because names are compared with their case. The empty and
// one-byte tokens check that short input is not read past its end.
TEST(TokType, Table) {
  // The expected types are views of string literals, which live for the whole program, so the
  // pairs hold no dangling view.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"", "text"},
      {"a", "text"},
      {"<", "text"},
      {"1/2", "text"},
      {"//x", "text"},
      {"</", "close"},
      {"</div>", "close"},
      {"<div>", "open"},
      {"<p", "open"},
      {"<!-- x -->", "comment"},
      {"<!DOCTYPE html>", "comment"},
      {"<?php x ?>", "text"},
      {"<br>", "selfclosing"},
      {"<br >", "selfclosing"},
      {"<img src=\"a.png\">", "selfclosing"},
      {"<img src=\"a.png\" />", "selfclosing"},
      {"<wbr>", "selfclosing"},
      {"<br/>", "selfclosing"},
      {"<img/>", "selfclosing"},
      {"<path d=\"M0 0\"/>", "open"},
      {"<BR>", "open"},
      {"<input\ndisabled>", "selfclosing"},
  };
  for (const auto& [tok, type] : cases)
    EXPECT_EQ(getTokType(tok), type) << tok;
}

// getTagName drops the first byte without looking at it, which is why "Hello" gives "ello";
// callers need to know that the token is a tag. The name then runs to white space, a closing
// bracket or a slash after the name, while a leading slash stays in, so a close tag gives "/div".
// Case is kept, and empty or one-byte input gives an empty name.
TEST(TagName, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<div class=\"a\">", "div"},
      {"</div>", "/div"},
      {"<br/>", "br"},
      {"<br />", "br"},
      {"<!-- x -->", "!--"},
      {"Hello", "ello"},
      {"", ""},
      {"<", ""},
      {"<p", "p"},
      {"<Div>", "Div"},
      {"<div\tclass=\"a\">", "div"},
      {"<input\nx y>", "input"},
      {"</div\n>", "/div"},
      {"<path/>", "path"},
  };
  for (const auto& [tok, name] : cases)
    EXPECT_EQ(getTagName(tok), name) << tok;
}

// The fourteen void element names must match whole and in lower case.
TEST(IsSelfClosing, VoidNamesExactly) {
  for (const char* name : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                           "meta", "param", "source", "track", "wbr"}) {
    EXPECT_TRUE(isSelfClosing(std::string("<") + name + ">")) << name;
  }
  // These are near misses: other case, one letter more, a bare prefix of a void name, and a name
  // without its bracket, whose first letter is taken for the bracket so that "r" is left.
  for (const char* tok : {"<BR>", "<brr>", "<b>", "<imgs>", "br"}) {
    EXPECT_FALSE(isSelfClosing(tok)) << tok;
  }
}

}  // namespace
}  // namespace domquery
