#pragma once

// Shared by the domquery tests and the fuzzer: parses a text, checks what parsing must give,
// then makes random queries and edits and checks the text each edit must produce. Every check
// gives the first broken property, or nullptr.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/reference.hpp"

namespace domquery::reference {

inline bool holds(const Node& parent, const Node& node) {
  return std::any_of(parent.Children.begin(), parent.Children.end(),
                     [&](const NodePtr& child) { return child.get() == &node; });
}

// Whether node hangs in root's tree through parents that each hold it.
inline bool inTree(const Node& root, const Node& node) {
  const Node* at = &node;
  while (at != &root) {
    const NodePtr parent = at->Parent.lock();
    if (!parent || !holds(*parent, *at)) return false;
    at = parent.get();
  }
  return true;
}

// The offset of node's token in the serialisation of root.
inline std::size_t offsetOf(const Node& root, const Node& node) {
  std::size_t offset = 0;
  std::function<bool(const Node&)> walk = [&](const Node& at) {
    for (const NodePtr& child : at.Children) {
      if (child.get() == &node) return true;
      offset += child->token.size();
      if (walk(*child)) return true;
    }
    return false;
  };
  walk(root);
  return offset;
}

inline bool linksHold(const Node& node) {
  return std::all_of(node.Children.begin(), node.Children.end(), [&](const NodePtr& child) {
    return child->Parent.lock().get() == &node && linksHold(*child);
  });
}

// The length of text an element occupies in its tree: its token and content, then the close
// node that follows it (an element that is never closed is its own close node). Remove takes
// the close node's subtree too; SetOuterHTML only empties its token.
inline std::size_t spanOf(const Node& node, bool withCloseContent) {
  std::size_t span = node.token.size() + node.InnerHTML().size();
  const NodePtr close = getCloseNode(node);
  const NodePtr parent = node.Parent.lock();
  if (close.get() != &node && parent && holds(*parent, *close)) {
    span += close->token.size();
    if (withCloseContent) span += close->InnerHTML().size();
  }
  return span;
}

struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

// Parsing: the exact round trip, tokens that cut the text, buildTree equal to LoadHTML, and
// parent links.
inline const char* CheckLoad(std::string_view text, const NodePtr& root) {
  if (root->InnerHTML() != text) return "serialising gives the text back";
  if (!linksHold(*root)) return "a child's Parent is the node that holds it";
  const std::vector<std::string> tokens = getTokenList(text);
  std::string joined;
  for (const std::string& tok : tokens)
    joined += tok;
  if (joined != text) return "the tokens cut the text";
  if (!SameTree(*root, *buildTree(tokens))) return "buildTree equals LoadHTML";
  const NodePtr found = root->QuerySelector("#x");
  if (!found->token.empty() && !matchSelector(*found, "#x")) return "QuerySelector matches";
  return nullptr;
}

// A dozen random edits on random elements, live or stale by then. An edit on a live element
// must change the tree's text exactly where the element stands; any other edit must leave it.
inline const char* CheckEdits(const NodePtr& root, std::uint64_t seed) {
  SplitMix rng{seed};
  std::vector<NodePtr> elements = root->QuerySelectorAll("*");
  for (int step = 0; step < 12 && !elements.empty(); ++step) {
    const NodePtr node = elements[rng.next() % elements.size()];
    // A stale node may hold any text by now (SetOuterHTML leaves the replacement in it).
    const TokType type = nodeTypeOf(*node);
    if ((type == TokType::Open || type == TokType::SelfClosing) &&
        !matchSelector(*node, node->TagName())) {
      return "an element matches its tag name";
    }
    const std::string before = root->InnerHTML();
    const bool live = inTree(*root, *node);
    const std::size_t offset = live ? offsetOf(*root, *node) : 0;
    const std::size_t op = rng.next() % 5;
    const std::size_t span = live ? spanOf(*node, op == 0) : 0;
    std::string expected = before;
    switch (op) {
      case 0:
        node->Remove();
        if (live) expected.erase(offset, span);
        if (root->InnerHTML() != expected) return "Remove takes out exactly the element";
        break;
      case 1: {
        const std::string replacement = node->InnerHTML();
        node->SetOuterHTML(replacement);
        if (live) expected.replace(offset, span, replacement);
        if (root->InnerHTML() != expected) return "SetOuterHTML replaces exactly the element";
        break;
      }
      case 2: {
        // The start tag is rebuilt from the old tag name, whatever the node was.
        const std::string start = "<" + node->TagName() + " ";
        node->ClassListAdd("c");
        if (!node->token.starts_with(start) || !node->token.ends_with(">") ||
            (node->token.find("c\"") == std::string::npos &&
             node->token.find("c'") == std::string::npos)) {
          return "ClassListAdd writes a start tag with the class";
        }
        break;
      }
      case 3:
        node->SetInnerHTML("<b>x</b>");
        if (node->InnerHTML() != "<b>x</b>") return "SetInnerHTML replaces the content";
        break;
      default:
        node->RemoveAttribute("id");
        if (node->HasAttribute("id")) return "RemoveAttribute drops the name";
        break;
    }
    if (!linksHold(*root)) return "a child's Parent is the node that holds it";
    if (rng.next() % 3 == 0) elements = root->QuerySelectorAll("*");
  }
  return nullptr;
}

}  // namespace domquery::reference
