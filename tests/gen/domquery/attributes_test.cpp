/*
 * Checks how the text of a start tag is read as attributes and written back after an edit. Most
 * tests give a bare node its token by hand and run through a table: some compare the attributes or
 * classes read from the token, the writer table compares the token an edit leaves. Reads go back
 * to the token, so a second edit builds on what the first one wrote. One test edits a parsed tree
 * instead, to show that the nodes around the element stay in place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery {

// Lets test failures print attributes.
std::ostream& operator<<(std::ostream& os, const Attribute& a) {
  // Stands in domquery itself, not in the unnamed namespace below, so that gtest finds it by
  // argument-dependent lookup. The value is printed unescaped.
  return os << a.name << "=\"" << a.value << "\"";
}

namespace {

using Attrs = std::vector<Attribute>;

// Bypasses the parser, so a case can hold text that is no tag at all, even an empty string. The
// node has no parent and no children.
NodePtr nodeWith(std::string token) {
  auto node = std::make_shared<Node>();
  node->token = std::move(token);
  return node;
}

// A vector makes the order of the attributes part of the comparison. Both iterators must come from
// one object, hence the local.
Attrs listOf(const Node& node) {
  const Attributes attributes = node.AttributeList();
  return Attrs(attributes.begin(), attributes.end());
}

TEST(AttributeList, ScannerTable) {
  // A repeated name keeps its first value. An unquoted value runs up to white space or the closing
  // bracket, so src=a.png/ keeps its slash, while a slash after a quoted value is dropped. Quotes
  // inside a template action do not end the value, and an action in name position becomes a name,
  // inner space included. A quote that is never closed gives no attributes, and neither do close
  // tags, comments and plain text.
  const std::vector<std::pair<std::string, Attrs>> cases = {
      {"<div class=\"a\">", {{"class", "a"}}},
      {"<div class=\"a b\" id=\"x\">", {{"class", "a b"}, {"id", "x"}}},
      {"<input disabled>", {{"disabled", ""}}},
      {"<input disabled required>", {{"disabled", ""}, {"required", ""}}},
      {"<a href=\"x?a=1&b=2\" title=\" hi there \">",
       {{"href", "x?a=1&b=2"}, {"title", " hi there "}}},
      {"<a title='x y'>", {{"title", "x y"}}},
      {"<input type=text disabled>", {{"type", "text"}, {"disabled", ""}}},
      {"<button type=button onclick=\"openViewer()\">",
       {{"type", "button"}, {"onclick", "openViewer()"}}},
      {"<div a=b c=\"d\">", {{"a", "b"}, {"c", "d"}}},
      {"<div class=\"a\" class=\"b\">", {{"class", "a"}}},
      {"<span data-unit=\" px\">", {{"data-unit", " px"}}},
      {"<source media=\"(width < 800px)\" srcset=\"a.webp\">",
       {{"media", "(width < 800px)"}, {"srcset", "a.webp"}}},
      {"<a title='a>b' href=\"x\">", {{"title", "a>b"}, {"href", "x"}}},
      {"<a href=\"{{printf \"%s\" .X}}\" id=x>", {{"href", "{{printf \"%s\" .X}}"}, {"id", "x"}}},
      {"<a title='{{\"it's\"}}'>", {{"title", "{{\"it's\"}}"}}},
      {"<input value={{.V}} x>", {{"value", "{{.V}}"}, {"x", ""}}},
      {"<link\n href=\"a.css\"\trel=stylesheet>", {{"href", "a.css"}, {"rel", "stylesheet"}}},
      {"<x a=\"1\"b=\"2\">", {{"a", "1"}, {"b", "2"}}},
      {"<div class=\"\">", {{"class", ""}}},
      {"<div key = \"value\">", {{"key", "value"}}},
      {"<img src=\"a.png\" />", {{"src", "a.png"}}},
      {"<img src=\"a.png\"/>", {{"src", "a.png"}}},
      {"<img src=a.png/>", {{"src", "a.png/"}}},
      {"<p class=\"a\"\nid=\"b\">", {{"class", "a"}, {"id", "b"}}},
      {"<input\ndisabled>", {{"disabled", ""}}},
      {"<a x=>", {{"x", ""}}},
      {"<a title=\"x=<y?\">", {{"title", "x=<y?"}}},
      {"<a title=\"x>", {}},
      {"<div {{if .X}}checked{{end}}>", {{"{{if .X}}checked{{end}}", ""}}},
      {"<p data-t=\"\xc3\xa9\xff\">", {{"data-t", "\xc3\xa9\xff"}}},
      {"<br>", {}},
      {"<p >", {}},
      {"</div>", {}},
      {"<!-- a=\"1\" -->", {}},
      {"a=\"1\"", {}},
      {"", {}},
  };
  for (const auto& [token, expected] : cases) {
    EXPECT_EQ(listOf(*nodeWith(token)), expected) << token;
  }
}

TEST(AttributeList, GetAndHasTellBareFromAbsent) {
  // The value alone cannot tell an empty attribute from a missing one: class and title both read
  // as an empty string, and only HasAttribute separates them.
  const NodePtr node = nodeWith("<div class=\"\" hidden id=\"x\">");
  EXPECT_EQ(node->GetAttribute("id"), "x");
  EXPECT_EQ(node->GetAttribute("class"), "");
  EXPECT_TRUE(node->HasAttribute("class"));
  EXPECT_TRUE(node->HasAttribute("hidden"));
  EXPECT_FALSE(node->HasAttribute("title"));
  EXPECT_EQ(node->GetAttribute("title"), "");
  // Names are compared by exact case, so ID does not find id.
  EXPECT_FALSE(node->HasAttribute("ID"));
  // The map is a copy: changing it leaves the node alone.
  Attributes copy = node->AttributeList();
  copy.Set("id", "y");
  EXPECT_EQ(node->GetAttribute("id"), "x");
}

TEST(Attributes, KeepsFirstAppearanceOrder) {
  Attributes attributes;
  attributes.Set("b", "1");
  attributes.Set("a", "2");
  // Setting a name that is already there replaces its value in place: b becomes 3 and still comes
  // before a.
  attributes.Set("b", "3");
  EXPECT_EQ(Attrs(attributes.begin(), attributes.end()), (Attrs{{"b", "3"}, {"a", "2"}}));
  attributes.Remove("b");
  // Removing an absent name does nothing.
  attributes.Remove("zz");
  EXPECT_EQ(Attrs(attributes.begin(), attributes.end()), (Attrs{{"a", "2"}}));
  EXPECT_EQ(attributes.size(), 1u);
}

// Each edit rewrites the whole start tag from the scanned attributes.
TEST(SetAttribute, WriterTable) {
  struct Case {
    std::string token;
    std::function<void(Node&)> edit;
    std::string expected;
  };
  // Untouched attributes keep their quoting, but an empty value is written as a bare name and a
  // repeated name is written once. A space always follows the tag name, even with no attributes
  // left. An edited value keeps single quotes if it had them, and an unquoted one gains double
  // quotes: class=a plus c gives class="a c". A new value holding a double quote is put in single
  // quotes; if it holds both kinds, its double quotes become entities. ClassListAdd does not look
  // for duplicates, so adding a to a gives "a a".
  const std::vector<Case> cases = {
      {"<div id=\"x\" class=\"a\">", [](Node& n) { n.SetAttribute("class", "b"); },
       "<div id=\"x\" class=\"b\">"},
      {"<div id=\"x\">", [](Node& n) { n.SetAttribute("title", "t"); },
       "<div id=\"x\" title=\"t\">"},
      {"<div class=\"\">", [](Node& n) { n.SetAttribute("x", ""); }, "<div class x>"},
      {"<img src=\"a.png\">", [](Node& n) { n.RemoveAttribute("src"); }, "<img >"},
      {"<div a=\"1\" b=\"2\">", [](Node& n) { n.RemoveAttribute("a"); }, "<div b=\"2\">"},
      {"<div>", [](Node& n) { n.RemoveAttribute("absent"); }, "<div >"},
      {"<img src=\"a.png\" />", [](Node& n) { n.SetAttribute("alt", "x"); },
       "<img src=\"a.png\" alt=\"x\" />"},
      {"<br/>", [](Node& n) { n.ClassListAdd("c"); }, "<br class=\"c\"/>"},
      {"<path d=\"M0 0\"/>", [](Node& n) { n.ClassListAdd("c"); },
       "<path d=\"M0 0\" class=\"c\"/>"},
      {"<input type=text disabled>", [](Node& n) { n.SetAttribute("a", "1"); },
       "<input type=text disabled a=\"1\">"},
      {"<p class=a>", [](Node& n) { n.ClassListAdd("c"); }, "<p class=\"a c\">"},
      {"<p class='a'>", [](Node& n) { n.ClassListAdd("c"); }, "<p class='a c'>"},
      {"<p class={{.K}}>", [](Node& n) { n.ClassListAdd("c"); }, "<p class=\"{{.K}} c\">"},
      {"<a href=\"{{printf \"%s\" .X}}\">", [](Node& n) { n.ClassListAdd("c"); },
       "<a href=\"{{printf \"%s\" .X}}\" class=\"c\">"},
      {"<p data-x=\" a \" data-x=\"b\">", [](Node& n) { n.ClassListAdd("c"); },
       "<p data-x=\" a \" class=\"c\">"},
      {"<p>", [](Node& n) { n.SetAttribute("t", "x\"y"); }, "<p t='x\"y'>"},
      {"<p>", [](Node& n) { n.SetAttribute("t", "x\"'y"); }, "<p t=\"x&quot;'y\">"},
      {"Hello", [](Node& n) { n.SetAttribute("x", "1"); }, "<ello x=\"1\">"},
      {"<p>", [](Node& n) { n.ClassListAdd("c1"); }, "<p class=\"c1\">"},
      {"<p class=\"a  b\">", [](Node& n) { n.ClassListAdd("c"); }, "<p class=\"a  b c\">"},
      {"<p class=\"a\">", [](Node& n) { n.ClassListAdd("a"); }, "<p class=\"a a\">"},
      {"<p class=\"a\">", [](Node& n) { n.ClassListAdd(""); }, "<p class=\"a\">"},
  };
  for (const Case& c : cases) {
    // A fresh node for each case keeps one edit from building on another.
    const NodePtr node = nodeWith(c.token);
    c.edit(*node);
    EXPECT_EQ(node->token, c.expected) << c.token;
  }
}

TEST(SetAttribute, ChangesOnlyTheTokenOfALiveNode) {
  const NodePtr root = LoadHTML("<ul><li>a</li><li>b</li></ul>");
  const std::vector<NodePtr> items = root->QuerySelectorAll("li");
  const NodePtr ul = root->QuerySelector("ul");
  ul->ClassListAdd("c1");
  // Reads back the class written by the line before and appends to it, giving "c1 c2".
  ul->ClassListAdd("c2");
  EXPECT_EQ(ul->ClassList(), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(root->InnerHTML(), "<ul class=\"c1 c2\"><li>a</li><li>b</li></ul>");
  EXPECT_EQ(root->QuerySelectorAll("li"), items);  // no node went stale
  EXPECT_EQ(items[1]->Parent.lock(), ul);
}

TEST(ClassList, Table) {
  // The value is split at each single space and empty pieces are kept, so two spaces in a row give
  // an empty class between a and b. A missing attribute reads as an empty string and gives one
  // empty class, not an empty list.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"<p class=\"a b\">", {"a", "b"}},
      {"<p class=\"a  b\">", {"a", "", "b"}},
      {"<p class=\" a \">", {"", "a", ""}},  // values are kept as written
      {"<p class=\"\">", {""}},
      {"<p>", {""}},
      {"text", {""}},
  };
  for (const auto& [token, classes] : cases) {
    EXPECT_EQ(nodeWith(token)->ClassList(), classes) << token;
  }
}

}  // namespace
}  // namespace domquery
