/*
 * Checks which elements selectors find and what replacing or removing them does to the tree. A
 * typical test parses a short text, gets nodes through a query, edits one and compares the
 * serialised text of the root with the expected result. The tests also track which node references
 * are still held by the tree: SetOuterHTML puts new nodes in place of the parent's children,
 * whereas Remove leaves the siblings as they are. The last test leaves hand-written cases behind
 * and runs the shared load and edit checks on random markup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/edit_checks.hpp"
#include "tests/gen/domquery/reference.hpp"

namespace domquery {
namespace {

// Keeps the order of the nodes, so comparing the result also checks document order.
std::vector<std::string> tokensOf(const std::vector<NodePtr>& nodes) {
  std::vector<std::string> tokens;
  for (const NodePtr& n : nodes)
    tokens.push_back(n->token);
  return tokens;
}

// Compares pointers, not text: a new node with the same token does not count. This is the test for
// a live node, since a stale one may still have a Parent that locks.
bool holds(const Node& parent, const NodePtr& node) {
  return std::find(parent.Children.begin(), parent.Children.end(), node) != parent.Children.end();
}

// A query that finds nothing gives an empty node rather than null, so the tests recognise a miss
// by its state. An expired Parent covers one that was never set.
bool isEmptyDetached(const NodePtr& node) {
  return node->token.empty() && node->TagName().empty() && node->Children.empty() &&
         node->Parent.expired() && node->InnerHTML().empty() && node->OuterHTML().empty();
}

TEST(MatchSelector, Table) {
  struct Case {
    std::string token;
    std::string sel;
    bool matches;
  };
  // The text after the dot must equal one entry of the class list, so ".a b" fails on the classes
  // a and b. A lone dot looks for an empty entry: two spaces in a row produce one, and so does a
  // missing class attribute. A lone # matches a missing id in the same way, because it reads as an
  // empty string. Tag names are compared by exact case, and close tags, comments, text and the
  // empty selector match nothing.
  const std::vector<Case> cases = {
      {"<div class=\"a b\">", "div", true},
      {"<div class=\"a b\">", ".a", true},
      {"<div class=\"a b\">", ".b", true},
      {"<div class=\"a b\">", ".a b", false},
      {"<div class=\"a b\">", ".", false},
      {"<div class=\"a b\">", "DIV", false},
      {"<div class=\"a b\">", "", false},
      {"<div class=\"a  b\">", ".", true},
      {"<div>", ".", true},
      {"<div>", "#", true},
      {"<p id=\"x\">", "#x", true},
      {"<p id=\"x\">", "#y", false},
      {"<p id=\"x\">", "x", false},
      {"<br>", "br", true},
      {"<img src=\"a\" class=\"i\"/>", ".i", true},
      {"</div>", "/div", false},
      {"<!-- x -->", "!--", false},
      {"Hello", "ello", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    auto node = std::make_shared<Node>();
    node->token = c.token;
    EXPECT_EQ(matchSelector(*node, c.sel), c.matches) << c.token << " with " << c.sel;
  }
}

TEST(QuerySelector, FindsTheFirstLiveDescendantInPreOrder) {
  const NodePtr root = LoadHTML("<div class=\"a\"><p>Hi</p></div><p id=\"b\"></p>");
  // The index is 1 because a node with an empty token comes first when the content starts with a
  // tag.
  const NodePtr div = root->Children[1];
  EXPECT_EQ(root->QuerySelector("div"), div);
  EXPECT_EQ(root->QuerySelector(".a"), div);
  // The p inside the div comes before the later sibling p, as a node's descendants are visited
  // before its next sibling.
  EXPECT_EQ(root->QuerySelector("p"), div->Children[1]);
  EXPECT_EQ(root->QuerySelector("#b")->token, "<p id=\"b\">");
  EXPECT_TRUE(isEmptyDetached(root->QuerySelector("#x")));
  EXPECT_TRUE(isEmptyDetached(div->QuerySelector("div")));  // the node itself is no candidate

  // Without its first character the text " style" reads like the tag name style, so the lookup
  // must tell text from tags and go on to the real element.
  const NodePtr styled = LoadHTML("<p> style</p><style>a{}</style>");
  EXPECT_EQ(styled->QuerySelector("style")->token, "<style>");
}

TEST(QuerySelectorAll, ElementsOnlyInDocumentOrder) {
  const NodePtr root = LoadHTML("<br><img src=\"a.png\" />x<!--c--><br/>y</br><ul><li><ul>");
  // Text, the comment and the stray close tag are left out, while the ul and li elements that are
  // never closed still count.
  EXPECT_EQ(
      tokensOf(root->QuerySelectorAll("*")),
      (std::vector<std::string>{"<br>", "<img src=\"a.png\" />", "<br/>", "<ul>", "<li>", "<ul>"}));
  const std::vector<NodePtr> lists = root->QuerySelectorAll("ul");
  // Stops the test here on a wrong count, before lists[1] is read.
  ASSERT_EQ(lists.size(), 2u);
  // Two steps up: from the inner ul to the li, then to the outer ul.
  EXPECT_EQ(lists[1]->Parent.lock()->Parent.lock(), lists[0]);  // outer before inner
  EXPECT_TRUE(root->QuerySelectorAll("#x").empty());
  EXPECT_TRUE(root->QuerySelectorAll(".a").empty());
  EXPECT_TRUE(root->QuerySelectorAll("").empty());
  EXPECT_EQ(lists[0]->QuerySelectorAll("ul"), (std::vector<NodePtr>{lists[1]}));

  const NodePtr star = LoadHTML("<*>x</*>");  // "<" and a non-letter start no element
  EXPECT_TRUE(star->QuerySelectorAll("*").empty());
}

TEST(SetInnerHTML, ReplacesOnlyTheChildren) {
  const NodePtr root = LoadHTML("<div class=\"a\">old</div>");
  const NodePtr div = root->QuerySelector("div");
  // This reference keeps the old text node alive once the div lets go of it.
  const NodePtr old = div->Children[0];
  div->SetInnerHTML("new<b>x</b>");
  EXPECT_EQ(root->InnerHTML(), "<div class=\"a\">new<b>x</b></div>");
  // The div is still the same node, so references to it stay good.
  EXPECT_EQ(root->Children[1], div);
  for (const NodePtr& child : div->Children)
    EXPECT_EQ(child->Parent.lock(), div);
  EXPECT_EQ(div->QuerySelector("b")->InnerHTML(), "x");
  EXPECT_FALSE(holds(*div, old));
  EXPECT_EQ(old->token, "old");  // stale, still readable

  // The text is parsed on its own: raw text starts only inside it.
  const NodePtr style = LoadHTML("<style>a{}</style>")->QuerySelector("style");
  style->SetInnerHTML("<b>x");
  EXPECT_EQ(tokensOf(style->QuerySelectorAll("*")), (std::vector<std::string>{"<b>"}));

  // A query that found nothing gives a node that can be edited harmlessly.
  const NodePtr nothing = root->QuerySelector(".none");
  nothing->SetInnerHTML("<i>x</i>");
  EXPECT_EQ(root->InnerHTML(), "<div class=\"a\">new<b>x</b></div>");
}

TEST(SetOuterHTML, ReplacesTheElementAndRenewsItsSiblings) {
  const NodePtr root = LoadHTML("<div>a<p>x</p>b</div>");
  const NodePtr div = root->QuerySelector("div");
  // Copied before the edit, because afterwards the div holds other nodes.
  const std::vector<NodePtr> before = div->Children;
  const NodePtr p = div->QuerySelector("p");
  p->SetOuterHTML("<span>y</span>");
  EXPECT_EQ(root->InnerHTML(), "<div>a<span>y</span>b</div>");
  EXPECT_EQ(root->QuerySelector("div"), div);
  // Even the text nodes a and b are replaced, although their text is unchanged.
  for (const NodePtr& old : before)
    EXPECT_FALSE(holds(*div, old)) << old->token;
  for (const NodePtr& child : div->Children)
    EXPECT_EQ(child->Parent.lock(), div);
  EXPECT_EQ(p->token, "<span>y</span>");  // the stale node as the edit left it
  EXPECT_TRUE(p->Children.empty());
}

TEST(SetOuterHTML, SiblingReferencesGoStale) {
  const NodePtr root = LoadHTML("<div><i>1</i><i>2</i></div>");
  const std::vector<NodePtr> items = root->QuerySelectorAll("i");
  items[0]->SetOuterHTML("<b>1</b>");
  // The stale sibling's Parent still locks to the div, but the div now holds a new node in its
  // place.
  EXPECT_FALSE(holds(*items[1]->Parent.lock(), items[1]));
  // Edits on the stale sibling reach no tree.
  items[1]->SetOuterHTML("<u>2</u>");
  items[1]->Remove();
  items[1]->SetAttribute("x", "1");
  EXPECT_EQ(root->InnerHTML(), "<div><b>1</b><i>2</i></div>");
  // A new query is the way to a node that the tree holds; the same edit now takes effect.
  const std::vector<NodePtr> fresh = root->QuerySelectorAll("i");
  ASSERT_EQ(fresh.size(), 1u);
  fresh[0]->SetOuterHTML("<u>2</u>");
  EXPECT_EQ(root->InnerHTML(), "<div><b>1</b><u>2</u></div>");
}

TEST(SetOuterHTML, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string sel;
    std::string replacement;
    std::string expected;
    std::string output;  // what the close-node lookup writes
  };
  // The parent's content is parsed again with the replacement in it, so one li can become two. An
  // element that is never closed counts as its own close node, so its content goes with it, and
  // the lookup prints a line about it.
  const std::vector<Case> cases = {
      {"adjoining text merges", "a<style>x</style>b", "style", "", "ab", ""},
      {"self-closing element: only its token", "<p>a<br>b</p>", "br", "<hr>", "<p>a<hr>b</p>", ""},
      {"unclosed element loses its content", "<b>x", "b", "<i>y</i>", "<i>y</i>",
       "Parse Error: Unclosed tag in <b>\n"},
      {"replacement is parsed with the parent's content", "<ul><li>a</li></ul>", "li",
       "<li>b</li><li>c</li>", "<ul><li>b</li><li>c</li></ul>", ""},
  };
  for (const Case& c : cases) {
    const NodePtr root = LoadHTML(c.text);
    // Starts after the load, so that the captured output comes from the query and the edit.
    testing::internal::CaptureStdout();
    root->QuerySelector(c.sel)->SetOuterHTML(c.replacement);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
    EXPECT_EQ(root->InnerHTML(), c.expected) << c.name;
  }
  const NodePtr merged = LoadHTML("a<style>x</style>b");
  merged->QuerySelector("style")->SetOuterHTML("");
  // The text alone could not show the merge, since separate nodes a and b would also serialise as
  // ab. One child proves that they were parsed as one text.
  EXPECT_EQ(merged->Children.size(), 1u);
}

TEST(Remove, TakesOutTheElementAndItsCloseNodeOnly) {
  // Two equal elements side by side show that the first one takes its own close node and leaves
  // the second one's alone.
  const NodePtr root = LoadHTML("<div><script>a</script><script>b</script>t</div>");
  const std::vector<NodePtr> scripts = root->QuerySelectorAll("script");
  const NodePtr text = root->QuerySelector("div")->Children.back();
  scripts[0]->Remove();
  EXPECT_EQ(root->InnerHTML(), "<div><script>b</script>t</div>");
  EXPECT_TRUE(holds(*root->QuerySelector("div"), scripts[1]));  // siblings stay live
  scripts[1]->Remove();
  EXPECT_EQ(root->InnerHTML(), "<div>t</div>");
  EXPECT_TRUE(holds(*root->QuerySelector("div"), text));
  EXPECT_EQ(scripts[0]->InnerHTML(), "a");  // removed nodes keep their subtree
  // A removed node keeps its link to the old parent, so Parent alone does not tell whether it is
  // still in the tree.
  EXPECT_EQ(scripts[0]->Parent.lock(), root->QuerySelector("div"));

  // An img has no close node, so the element after it must stay.
  const NodePtr images = LoadHTML("<p><img src=\"a\"><b>x</b></p>");
  images->QuerySelector("img")->Remove();
  EXPECT_EQ(images->InnerHTML(), "<p><b>x</b></p>");

  // Removing through the parent's own reference keeps the node alive for the call.
  const NodePtr only = LoadHTML("<i>x</i>y");
  only->Children[1]->Remove();
  EXPECT_EQ(only->InnerHTML(), "y");
}

TEST(Remove, UnclosedElementGoesWithItsContent) {
  // The p is never closed, so the div's close tag ends up inside the div's own subtree. The lookup
  // therefore reports the div as unclosed, and removing it empties the root.
  const NodePtr root = LoadHTML("<div><p>x</div>");
  testing::internal::CaptureStdout();
  root->QuerySelector("div")->Remove();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parse Error: Unclosed tag in <div>\n");
  EXPECT_EQ(root->InnerHTML(), "");
}

// Edits on a node that no parent holds (a root, an empty detached node, a stale node) change
// no tree text and do not fail.
TEST(Edits, NodesOutsideATreeChangeNothing) {
  const std::string text = "<div><p>x</p></div>";
  const NodePtr root = LoadHTML(text);
  root->SetOuterHTML("<b>gone</b>");
  root->Remove();
  EXPECT_EQ(root->InnerHTML(), text);

  const NodePtr nothing = root->QuerySelector("#none");
  nothing->SetOuterHTML("<b>x</b>");
  nothing->Remove();
  EXPECT_EQ(root->InnerHTML(), text);

  const NodePtr p = root->QuerySelector("p");
  p->Remove();
  // Only the first Remove finds p in the tree. The second one and the replacement act on a node
  // the div no longer holds, so the div stays empty.
  p->Remove();
  p->SetOuterHTML("<b>x</b>");
  EXPECT_EQ(root->InnerHTML(), "<div></div>");
}

// Replaces the first block with its own content until none is left. The query must run again each
// round, because SetOuterHTML renews the nodes and the rest of the old list may be stale. Outer
// blocks come first: x in a block around a block with y becomes x and a block with y, then xy.
// Each round drops one block's tags, so the loop ends.
std::string unwrapBlocks(const NodePtr& root) {
  for (auto blocks = root->QuerySelectorAll("block"); !blocks.empty();
       blocks = root->QuerySelectorAll("block")) {
    blocks[0]->SetOuterHTML(blocks[0]->InnerHTML());
  }
  return root->InnerHTML();
}

TEST(SetOuterHTML, UnwrappingLoopRemovesEveryBlockTag) {
  EXPECT_EQ(unwrapBlocks(LoadHTML("<block id=\"a\">x<block>y<p>z</p></block><block>w</block>"
                                  "</block>q<div><block>v</block></div>")),
            "xy<p>z</p>wq<div>v</div>");

  // Sixty blocks nested in each other, each opening with a numbered i element, with the close tags
  // all at the end. Unwrapping takes sixty rounds and must leave the numbers 0 to 59 in order.
  std::string nested;
  std::string inner;
  for (int i = 0; i < 60; ++i) {
    nested += "<block id=\"b\"><i>" + std::to_string(i) + "</i>";
    inner += "<i>" + std::to_string(i) + "</i>";
  }
  for (int i = 0; i < 60; ++i)
    nested += "</block>";
  EXPECT_EQ(unwrapBlocks(LoadHTML(nested)), inner);
}

// Random edits on random markup: each must change the text exactly where its element stands
// (the fuzzer runs the same checks on arbitrary bytes).
TEST(Edits, RandomEditsChangeExactlyTheirElement) {
  // The fixed seed makes each run on the same library draw the same texts.
  std::mt19937 rng(31);
  // Failures are collected here and asserted after the capture ends, since gtest reports on the
  // same standard output.
  std::string failed;
  testing::internal::CaptureStdout();  // unclosed elements make the lookups print
  for (int n = 0; n < 1500 && failed.empty(); ++n) {
    const std::string text = reference::RandomMarkup(rng, 50);
    const NodePtr root = LoadHTML(text);
    const char* failure = reference::CheckLoad(text, root);
    // Runs only if the load checks passed, and after them, because the edits change the tree that
    // they compare with the text. The round number seeds the edits separately from rng, so the
    // text and the number in the message are enough to repeat a failure.
    if (failure == nullptr) failure = reference::CheckEdits(root, static_cast<std::uint64_t>(n));
    if (failure != nullptr)
      failed = std::string(failure) + " (seed " + std::to_string(n) + ")\ntext: " + text;
  }
  // Ends the capture; the printed text itself is not checked.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(failed, "");
}

}  // namespace
}  // namespace domquery
