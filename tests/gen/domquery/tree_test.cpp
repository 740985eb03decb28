/*
 * Checks the tree that LoadHTML and buildTree make from tokens: its shape, the search for an
 * element's close tag, and how long nodes live. A close tag is a sibling after its element and not
 * a child, so most expectations are about which level a token lands on. Shapes are compared as
 * flat rows, while other tests call node methods and compare the serialised text or the captured
 * output. Children are owned by their parent and refer back to it weakly, which the lifetime tests
 * depend on.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/reference.hpp"

namespace domquery {
namespace {

// One row per node in pre-order: its token, its type and the row number of its parent
// (0 for the root).
struct Row {
  std::string token;
  std::string_view type;
  int parent;
  // EXPECT_EQ on two vectors of rows needs this operator; the default compares all three fields.
  bool operator==(const Row&) const = default;
};

// Lets GoogleTest print a row readably when a comparison fails. It has to stay in the namespace of
// Row to be found by argument lookup.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{\"" << r.token << "\", " << r.type << ", " << r.parent << "}";
}

// Appends the rows of everything below node, where number is the row number of node itself. The
// node gets no row of its own here, so the root never appears and shows up only as parent 0.
void collectRows(const Node& node, int number, std::vector<Row>& rows) {
  for (const NodePtr& child : node.Children) {
    rows.push_back({child->token, getTokType(child->token), number});
    // Rows are numbered from 1, so right after the push the size is the child's own number. In the
    // worked example the div is pushed second, the size is 2, and its children are recorded with
    // parent 2. Moving this line ahead of the push would shift the parents by one.
    collectRows(*child, static_cast<int>(rows.size()), rows);
  }
}

std::vector<Row> rowsOf(const Node& root) {
  std::vector<Row> rows;
  collectRows(root, 0, rows);
  return rows;
}

std::vector<std::string> tokensOf(const std::vector<NodePtr>& nodes) {
  std::vector<std::string> tokens;
  for (const NodePtr& n : nodes)
    tokens.push_back(n->token);
  return tokens;
}

// The div is row 2 and its close tag row 14, both with parent 0, because the close tag ends the
// level and is then placed beside its element. The p at row 4 likewise has only "Hi" below it. The
// br opens no level, so the empty text after it is again a child of the div.
TEST(BuildTree, WorkedExample) {
  const std::string text = "<div class=\"a\"><p>Hi</p><br><style>p{x}</style></div>";
  const NodePtr root = LoadHTML(text);
  const std::vector<Row> expected = {
      {"", "text", 0},      {"<div class=\"a\">", "open", 0},
      {"", "text", 2},      {"<p>", "open", 2},
      {"Hi", "text", 4},    {"</p>", "close", 2},
      {"", "text", 2},      {"<br>", "selfclosing", 2},
      {"", "text", 2},      {"<style>", "open", 2},
      {"p{x}", "text", 10}, {"</style>", "close", 2},
      {"", "text", 2},      {"</div>", "close", 0},
      {"", "text", 0},
  };
  EXPECT_EQ(rowsOf(*root), expected);
  EXPECT_EQ(root->InnerHTML(), text);
  // The root has an empty token and an empty close node, so its outer and inner text are equal.
  EXPECT_EQ(root->OuterHTML(), text);
  EXPECT_TRUE(root->token.empty());
  EXPECT_TRUE(root->Parent.expired());

  // Index 1, since index 0 is the empty text before the first tag. In the same way the p is child
  // 1 of the div and the style child 6.
  const NodePtr& div = root->Children[1];
  EXPECT_EQ(getCloseNode(*div), root->Children[2]);
  EXPECT_EQ(getCloseNode(*div->Children[1]), div->Children[2]);  // <p> → </p>
  EXPECT_EQ(getCloseNode(*div->Children[6]), div->Children[7]);  // <style> → </style>
  EXPECT_EQ(div->OuterHTML(), text);
  EXPECT_EQ(div->Children[1]->OuterHTML(), "<p>Hi</p>");
  EXPECT_EQ(div->Children[1]->InnerHTML(), "Hi");
}

// A close tag ends the innermost open level without comparing names. In the second case the
// closing p meets the open i, so it becomes a sibling of i inside p (parent 2), and the text after
// it stays in p as well. At the top level there is nothing to end, so the close tag is just
// another child of the root. The text still round-trips in each case.
TEST(BuildTree, Shapes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"empty text", "", {{"", "text", 0}}},
      {"a close tag matches by level, whatever its name",
       "<p>a<i>b</p>",
       {{"", "text", 0},
        {"<p>", "open", 0},
        {"a", "text", 2},
        {"<i>", "open", 2},
        {"b", "text", 4},
        {"</p>", "close", 2},
        {"", "text", 2}}},
      {"the outer element stays open",
       "<div><p>Hi</div>",
       {{"", "text", 0},
        {"<div>", "open", 0},
        {"", "text", 2},
        {"<p>", "open", 2},
        {"Hi", "text", 4},
        {"</div>", "close", 2},
        {"", "text", 2}}},
      {"close tags at the top level stay among the root's children",
       "</a>x</b><i>y</i>",
       {{"", "text", 0},
        {"</a>", "close", 0},
        {"x", "text", 0},
        {"</b>", "close", 0},
        {"", "text", 0},
        {"<i>", "open", 0},
        {"y", "text", 6},
        {"</i>", "close", 0},
        {"", "text", 0}}},
      {"comments and doctype are siblings",
       "<!DOCTYPE html><!-- c --><p>",
       {{"", "text", 0},
        {"<!DOCTYPE html>", "comment", 0},
        {"", "text", 0},
        {"<!-- c -->", "comment", 0},
        {"", "text", 0},
        {"<p>", "open", 0},
        {"", "text", 6}}},
  };
  for (const Case& c : cases) {
    const NodePtr root = LoadHTML(c.text);
    EXPECT_EQ(rowsOf(*root), c.rows) << c.name;
    EXPECT_EQ(root->InnerHTML(), c.text) << c.name;
  }
}

// Raw style and script content is a text node whatever it begins with: a script template
// starting with markup must not open an element that swallows the script's close tag.
TEST(BuildTree, RawContentIsAlwaysText) {
  const std::string text =
      "<script type=\"text/template\"><div class=\"x\">{{.}}</div></script><p>t</p>"
      "<script></b></script><style><!-- a{} --></style><i>e</i>";
  const NodePtr root = LoadHTML(text);
  const NodePtr script = root->Children[1];
  // ASSERT, because the next line reads Children[0].
  ASSERT_EQ(script->Children.size(), 1u);
  const NodePtr& content = script->Children[0];
  EXPECT_EQ(content->token, "<div class=\"x\">{{.}}</div>");
  // The flag decides the type here, not the token, which begins like an opening div tag. Code that
  // needs a node's type should ask nodeTypeOf rather than look at the text.
  EXPECT_TRUE(content->rawText);
  EXPECT_EQ(nodeTypeOf(*content), TokType::Text);
  EXPECT_EQ(getCloseNode(*script)->token, "</script>");
  EXPECT_TRUE(content->AttributeList().empty());
  EXPECT_FALSE(matchSelector(*content, "div"));

  // The star selects elements only, in document order: text, close tags and the div inside the
  // script are absent.
  EXPECT_EQ(tokensOf(root->QuerySelectorAll("*")),
            (std::vector<std::string>{"<script type=\"text/template\">", "<p>", "<script>",
                                      "<style>", "<i>"}));
  for (const NodePtr& element : root->QuerySelectorAll("*")) {
    EXPECT_EQ(element->Parent.lock(), root) << element->token;  // "</b>" climbed nothing
    // Editing start tags must leave the raw content alone; the expected text below has the class
    // on five elements and none on the div in the template.
    element->ClassListAdd("c");
  }
  EXPECT_EQ(root->InnerHTML(),
            "<script type=\"text/template\" class=\"c\"><div class=\"x\">{{.}}</div></script>"
            "<p class=\"c\">t</p><script class=\"c\"></b></script>"
            "<style class=\"c\"><!-- a{} --></style><i class=\"c\">e</i>");
}

// Both ways of building must agree, so buildTree has to find out which tokens are raw text from
// the token list alone.
TEST(BuildTree, FromTokenListEqualsLoadHTML) {
  std::mt19937 rng(99);
  for (int n = 0; n < 3000; ++n) {
    const std::string text = reference::RandomMarkup(rng, 40);
    ASSERT_TRUE(reference::SameTree(*LoadHTML(text), *buildTree(getTokenList(text))))
        << "text: " << text;
  }
  // No tokens means no children, unlike empty text, which LoadHTML turns into one empty text
  // child.
  EXPECT_TRUE(buildTree({})->Children.empty());
}

// Callers get an empty node rather than null, so they can read its token without a check.
TEST(GetCloseNode, NonElementsGetAnEmptyDetachedNode) {
  const NodePtr root = LoadHTML("x<br><!-- c --></i><br/>");
  for (const NodePtr& node : root->Children) {
    if (getTokType(node->token) == "open") continue;
    const NodePtr close = getCloseNode(*node);
    EXPECT_TRUE(close->token.empty()) << node->token;
    EXPECT_TRUE(close->Parent.expired());
    EXPECT_TRUE(close->Children.empty());
  }
  EXPECT_TRUE(getCloseNode(*root)->token.empty());
}

// The p is the last child of the root, so no close tag follows it and getCloseNode returns the
// element itself. OuterHTML appends the token of that node, which gives the second opening p at
// the end. The message is printed per call: once for the direct call and once from OuterHTML.
TEST(GetCloseNode, UnclosedElementIsItsOwnCloseAndSaysSoEveryTime) {
  const NodePtr root = LoadHTML("<p>a<i>b</p>");
  const NodePtr p = root->QuerySelector("p");
  testing::internal::CaptureStdout();
  EXPECT_EQ(getCloseNode(*p), p);
  EXPECT_EQ(p->OuterHTML(), "<p>a<i>b</p><p>");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Parse Error: Unclosed tag in <p>\nParse Error: Unclosed tag in <p>\n");

  const NodePtr i = root->QuerySelector("i");
  EXPECT_EQ(getCloseNode(*i)->token, "</p>");  // the close tag climbed out of <i>
}

// An edit can make nodes fetched earlier stale. After items[0] is replaced, items[1] no longer
// finds its close tag although it was not edited itself, so its outer text ends after "2". Fetch
// elements again after such an edit.
TEST(GetCloseNode, StaleOrParentlessElementGetsAnEmptyNodeQuietly) {
  const NodePtr root = LoadHTML("<div><i>1</i><i>2</i></div>");
  const std::vector<NodePtr> items = root->QuerySelectorAll("i");
  items[0]->SetOuterHTML("<b>1</b>");
  // This node has an opening token but was never put into a tree, so there are no siblings to
  // search.
  auto loose = std::make_shared<Node>();
  loose->token = "<div>";

  testing::internal::CaptureStdout();
  EXPECT_TRUE(getCloseNode(*items[1])->token.empty());
  EXPECT_TRUE(getCloseNode(*loose)->token.empty());
  EXPECT_EQ(items[1]->OuterHTML(), "<i>2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(NodeLifetime, NodesOutliveTheirTreeAndTreesAreFreed) {
  // Watches the root without keeping it alive.
  std::weak_ptr<Node> rootWatch;
  NodePtr p;
  {
    const NodePtr root = LoadHTML("<div><p class=\"a\">x<b>y</b></p></div>");
    rootWatch = root;
    // A child pointer keeps the child and what lies below it, not the parent.
    p = root->QuerySelector("p");
  }
  EXPECT_TRUE(rootWatch.expired());  // no cycle keeps the tree alive
  EXPECT_TRUE(p->Parent.expired());
  EXPECT_EQ(p->InnerHTML(), "x<b>y</b>");
  EXPECT_EQ(p->GetAttribute("class"), "a");
  // The close tag belonged to the parent's children and went with them, so it is missing here.
  EXPECT_EQ(p->OuterHTML(), "<p class=\"a\">x<b>y</b>");
  // Without a parent there is nothing to remove from or replace in; both calls must return quietly
  // and leave the node as it is.
  p->Remove();
  p->SetOuterHTML("z");
  EXPECT_EQ(p->token, "<p class=\"a\">");
}

// None of the 200000 tags is closed, so each one nests in the one before. Building, serialising,
// searching and freeing must not use a call frame per level, or this test crashes instead of
// failing.
TEST(NodeLifetime, DeepNestingNeedsNoDeepStack) {
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "<a>";
  NodePtr root = LoadHTML(text);
  EXPECT_EQ(root->InnerHTML(), text);
  EXPECT_EQ(root->QuerySelectorAll("a").size(), 200000u);
  EXPECT_TRUE(root->QuerySelector("#x")->token.empty());
  root.reset();  // freeing 200000 levels must not overflow the stack
}

}  // namespace
}  // namespace domquery
