#include "pkg/gen/domquery/node.hpp"

#include <utility>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery {
namespace {

// Visits every descendant of root in pre-order (a node, then its children's subtrees) with an
// explicit stack, so that deeply nested input (thousands of unclosed tags) cannot exhaust the
// call stack. visit returns true to stop the walk.
template <typename Visit>
void walkDescendants(const Node& root, Visit&& visit) {
  std::vector<std::pair<const Node*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->Children.size()) {
      stack.pop_back();
      continue;
    }
    const NodePtr& child = node->Children[next++];
    if (visit(child)) return;
    if (!child->Children.empty()) stack.emplace_back(child.get(), 0);
  }
}

bool isElement(const Node& node) {
  const TokType type = nodeTypeOf(node);
  return type == TokType::Open || type == TokType::SelfClosing;
}

// The position of node among its parent's children, or npos when the parent does not hold it.
std::size_t indexIn(const Node& parent, const Node& node) {
  for (std::size_t i = 0; i < parent.Children.size(); ++i) {
    if (parent.Children[i].get() == &node) return i;
  }
  return std::string::npos;
}

void adoptChildren(Node& parent, NodePtr parsedRoot) {
  parent.Children = std::move(parsedRoot->Children);
  const std::weak_ptr<Node> link = parent.weak_from_this();
  for (const NodePtr& child : parent.Children)
    child->Parent = link;
}

void eraseFirst(std::vector<NodePtr>& nodes, const Node* node) {
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    if (it->get() == node) {
      nodes.erase(it);
      return;
    }
  }
}

}  // namespace

Node::~Node() {
  // Children that only this node holds would free their own children recursively; take them
  // over here instead, one level at a time.
  if (Children.empty()) return;
  std::vector<NodePtr> pending = std::move(Children);
  while (!pending.empty()) {
    NodePtr node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1 && !node->Children.empty()) {
      for (NodePtr& child : node->Children)
        pending.push_back(std::move(child));
      node->Children.clear();
    }
  }
}

std::vector<Placed> DocumentOrder(const Node& root) {
  std::vector<Placed> placed;
  std::size_t offset = 0;
  walkDescendants(root, [&](const NodePtr& node) {
    placed.push_back({node, nodeTypeOf(*node), offset});
    offset += node->token.size();
    return false;
  });
  return placed;
}

std::string Node::TagName() const {
  return std::string(getTagName(token));
}

std::string Node::InnerHTML() const {
  std::size_t size = 0;
  walkDescendants(*this, [&](const NodePtr& node) {
    size += node->token.size();
    return false;
  });
  std::string html;
  html.reserve(size);
  walkDescendants(*this, [&](const NodePtr& node) {
    html += node->token;
    return false;
  });
  return html;
}

std::string Node::OuterHTML() const {
  std::string html = token;
  html += InnerHTML();
  html += getCloseNode(*this)->token;
  return html;
}

NodePtr Node::QuerySelector(std::string_view sel) {
  NodePtr found;
  walkDescendants(*this, [&](const NodePtr& node) {
    if (!matchSelector(*node, sel)) return false;
    found = node;
    return true;
  });
  return found ? found : std::make_shared<Node>();
}

std::vector<NodePtr> Node::QuerySelectorAll(std::string_view sel) {
  std::vector<NodePtr> found;
  const bool all = sel == "*";
  walkDescendants(*this, [&](const NodePtr& node) {
    if (isElement(*node) && (all || getTagName(node->token) == sel)) found.push_back(node);
    return false;
  });
  return found;
}

void Node::SetInnerHTML(std::string_view text) {
  adoptChildren(*this, LoadHTML(text));
}

void Node::SetOuterHTML(std::string_view text) {
  const NodePtr parent = Parent.lock();
  if (!parent) return;
  const std::size_t at = indexIn(*parent, *this);
  if (at == std::string::npos) return;
  // The parent's children are about to be replaced: keep this node (and the text, which may
  // live in this tree) alive until the end.
  const NodePtr self = parent->Children[at];
  const std::string replacement(text);

  getCloseNode(*this)->token.clear();
  token = replacement;
  Children.clear();
  adoptChildren(*parent, LoadHTML(parent->InnerHTML()));
}

void Node::Remove() {
  const NodePtr parent = Parent.lock();
  if (!parent) return;
  const std::size_t at = indexIn(*parent, *this);
  if (at == std::string::npos) return;
  const NodePtr self = parent->Children[at];
  const NodePtr close = getCloseNode(*this);
  eraseFirst(parent->Children, close.get());
  eraseFirst(parent->Children, this);
}

}  // namespace domquery
