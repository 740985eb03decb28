#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/reference.hpp"

namespace domquery {
namespace {

using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* name;
  std::string text;
  Tokens tokens;
};

TEST(TokenList, Table) {
  const std::vector<TokenCase> cases = {
      {"empty text is one empty token", "", {""}},
      {"text without brackets", "plain text é", {"plain text é"}},
      {"slash inside text", "<p>1/2</p>", {"", "<p>", "1/2", "</p>", ""}},
      {"touching tags have an empty token between", "<a><b>", {"", "<a>", "", "<b>", ""}},
      {"quotes mean nothing", "<a title=\"x>y\">", {"", "<a title=\"x>", "y\">", ""}},
      {"> ends text outside tags", "a > b", {"a >", " b"}},
      {"> inside a comment", "<!-- a > b -->", {"", "<!-- a >", " b -->", ""}},
      {"xml declaration glued to the line end",
       "<?xml version=\"1.0\"?>\n<html>",
       {"<?xml version=\"1.0\"?>\n", "<html>", ""}},
      {"code section between tags",
       "<i>a<?php if($a>1) ?>b</i>",
       {"", "<i>", "a<?php if($a>1) ?>b", "</i>", ""}},
      {"code section holding tags", "<?php echo '<b>'; ?>", {"<?php echo '<b>'; ?>"}},
      {"unterminated code section swallows the rest", "<?x <b>c</b>", {"<?x <b>c</b>"}},
      {"code section inside a tag", "<a href=\"<?= $u ?>\">", {"", "<a href=\"<?= $u ?>\">", ""}},
      {"?> outside a code section does not end the token",
       "<a href=x?>t<b>",
       {"", "<a href=x?>t", "<b>", ""}},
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
      {"unfinished close at the end", "<style>a</style", {"", "<style>", "a</style"}},
      {"byte after the cut is dropped",
       "<style>a</style\n>",
       {"", "<style>", "a", "</style>", ">", ""}},
      {"</style cuts a script",
       "<script>x</style>y</script>",
       {"", "<script>", "x", "</style>", "y", "", "</script>", ""}},
      {"</script does not cut a style",
       "<style>a</script>b</style>",
       {"", "<style>", "a</script>b", "</style>", ""}},
      {"</style cuts plain text", "ab</stylex", {"ab", "", "</style>", ""}},
      {"style start inside a code section starts raw text",
       "<?p \"<style\" ?><b>x</style>",
       {"<?p \"<style\" ?>", "<b>x", "</style>", ""}},
      {"< as the last byte", "a<", {"a", "<"}},
      {"> as the first byte", ">a", {">", "a"}},
      {"two < in a row", "<<", {"", "<", "<"}},
      {"bytes above 127 unchanged", "<p>\xc3\xa9\xff</p>", {"", "<p>", "\xc3\xa9\xff", "</p>", ""}},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(getTokenList(c.text), c.tokens) << c.name;
    EXPECT_EQ(reference::TokenList(c.text), c.tokens) << "reference: " << c.name;
  }
}

// The tokenizer finds cut markers and raw-text starts incrementally; the transcription searches
// the whole pending token at every byte. Both must agree on any text.
TEST(TokenList, AgreesWithTheRulesOnRandomText) {
  std::mt19937 rng(20240601);
  for (int n = 0; n < 4000; ++n) {
    const std::string text = reference::RandomMarkup(rng, 40);
    ASSERT_EQ(getTokenList(text), reference::TokenList(text)) << "text: " << text;
  }
}

TEST(TokenList, RoundTripsOnRandomText) {
  std::mt19937 rng(7);
  for (int n = 0; n < 4000; ++n) {
    const std::string text = reference::RandomMarkup(rng, 60);
    const std::string out = LoadHTML(text)->InnerHTML();
    ASSERT_EQ(reference::RoundTripMismatch(text, out), std::string::npos)
        << "text: " << text << "\nout:  " << out;
  }
}

TEST(TokenList, RoundTripOnlyChangesTheByteAfterACut) {
  EXPECT_EQ(LoadHTML("<style>a</style\n>")->InnerHTML(), "<style>a</style>>");
  EXPECT_EQ(LoadHTML("x</scripty")->InnerHTML(), "x</script>");
  EXPECT_EQ(LoadHTML("<a title=\"x>y\">t</a>")->InnerHTML(), "<a title=\"x>y\">t</a>");
}

TEST(TokType, Table) {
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
      {"<br/>", "open"},
      {"<img/>", "open"},
      {"<BR>", "open"},
      {"<input\ndisabled>", "open"},
  };
  for (const auto& [tok, type] : cases)
    EXPECT_EQ(getTokType(tok), type) << tok;
}

TEST(TagName, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<div class=\"a\">", "div"},
      {"</div>", "/div"},
      {"<br/>", "br/"},
      {"<br />", "br"},
      {"<!-- x -->", "!--"},
      {"Hello", "ello"},
      {"", ""},
      {"<", ""},
      {"<p", "p"},
      {"<Div>", "Div"},
      {"<div\tclass=\"a\">", "div\tclass=\"a\""},
      {"<input\nx y>", "input\nx"},
  };
  for (const auto& [tok, name] : cases)
    EXPECT_EQ(getTagName(tok), name) << tok;
}

TEST(IsSelfClosing, VoidNamesExactly) {
  for (const char* name : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                           "meta", "param", "source", "track", "wbr"}) {
    EXPECT_TRUE(isSelfClosing(std::string("<") + name + ">")) << name;
  }
  for (const char* tok : {"<br/>", "<BR>", "<brr>", "<b>", "<imgs>", "<input\n>", "br"}) {
    EXPECT_FALSE(isSelfClosing(tok)) << tok;
  }
}

}  // namespace
}  // namespace domquery
