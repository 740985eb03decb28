#pragma once

// The node tree of the lenient HTML fragment model. A node keeps the exact text of one
// token (a tag, a comment or a run of text) and its links; its type, tag name and attributes
// are worked out from that text whenever an operation needs them, so a change of the token is
// seen by every later operation. Parsing lives in htmlquery.hpp (LoadHTML).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace domquery {

struct Node;
using NodePtr = std::shared_ptr<Node>;

// How an attribute value is written in its start tag: bare, "double", 'single' or unquoted.
enum class ValueForm : char { Bare, Double, Single, Unquoted };

// One attribute of a start tag. A bare attribute has the empty value. The value is the text
// as written between its quotes (no entity is decoded); form is how it was written, so a
// rewritten tag writes it back the same way. Two attributes are equal when their names and
// values are.
struct Attribute {
  std::string name;
  std::string value;
  ValueForm form = ValueForm::Double;
  bool operator==(const Attribute& other) const {
    return name == other.name && value == other.value;
  }
};

// The attributes of one start tag, each name once, in the order of first appearance. Setting
// a name that is present replaces its value in place; a new name goes at the end. Reading a
// tag adds its attributes with Add, which keeps the first of duplicates, as HTML does.
class Attributes {
 public:
  using const_iterator = std::vector<Attribute>::const_iterator;

  // The value of name, or the empty string when it is absent (or bare).
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value, ValueForm form);
  void Remove(std::string_view name);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool operator==(const Attributes&) const = default;

 private:
  const Attribute* find(std::string_view name) const;
  Attribute* find(std::string_view name);
  std::vector<Attribute> entries_;
};

// A node of the tree. Nodes are shared and found by identity: a node stays usable while anyone
// holds it, also after an edit has cut it out of its tree (it is then "stale": its Parent still
// names the old parent, which no longer holds it). A parent owns its children; Parent is a
// non-owning link, so a tree is freed when the last holder of its root and nodes lets go.
struct Node : std::enable_shared_from_this<Node> {
  // The token exactly as it stood in the parsed text; empty for a root and for an empty
  // detached node (the result of a query that found nothing).
  std::string token;
  std::vector<NodePtr> Children;
  std::weak_ptr<Node> Parent;
  // Set by the parser on a text token that begins like markup: the content of a raw-text
  // element (a script template that starts with "<b>"), a lone "<" ("< b") or a tag cut off
  // by the end of the text. It is a text node, whatever its token reads like.
  bool rawText = false;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Frees a deep subtree without recursing once per level.
  ~Node();

  // Tag name of the token: the bytes after "<" up to HTML white space, "/" or ">" ("div",
  // "/div" for "</div>").
  std::string TagName() const;
  // The serialisation of the children: every token of the subtree below, in order.
  std::string InnerHTML() const;
  // The node's token, its InnerHTML and the token of its close node. An element that is never
  // closed is its own close node: its start tag comes twice, and the lookup writes a
  // "Parse Error: Unclosed tag in " line to standard output.
  std::string OuterHTML() const;

  // Attributes scanned from the token (elements only; empty for text, comments, close tags).
  Attributes AttributeList() const;
  std::string GetAttribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const;
  // Both rewrite the token as a new start tag built from the scanned attributes, each written
  // in the form it had (a value that no longer fits its form is double-quoted), and the
  // tag's closing "/" kept at its end.
  void SetAttribute(std::string_view name, std::string_view value);
  void RemoveAttribute(std::string_view name);
  // The class attribute cut at every single space; one empty string when there is none.
  std::vector<std::string> ClassList() const;
  void ClassListAdd(std::string_view className);

  // First descendant in pre-order matching a tag name, "#id" or ".class"; an empty detached
  // node (empty TagName) when none does. The node itself is never a candidate.
  NodePtr QuerySelector(std::string_view sel);
  // Every descendant element with that tag name, or every element for "*", in pre-order.
  std::vector<NodePtr> QuerySelectorAll(std::string_view sel);

  // Replaces the children by the parsed text. The former children become stale.
  void SetInnerHTML(std::string_view text);
  // Replaces this element (with its content and close tag) by the text and parses the
  // parent's whole content again: every former node below the parent becomes stale. Does
  // nothing on a node its parent does not hold (stale, root, empty detached node).
  void SetOuterHTML(std::string_view text);
  // Takes this node, its subtree and its close node out of the parent's children.
  void Remove();
};

}  // namespace domquery
