// Loads arbitrary bytes, checks that serialising gives them back, then queries and edits the
// tree and checks each edit against the text it must produce.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/reference.hpp"

namespace {

namespace reference = domquery::reference;
using domquery::Node;
using domquery::NodePtr;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "domquery fuzz: %s\n", what);
  std::abort();
}

bool holds(const Node& parent, const Node& node) {
  return std::any_of(parent.Children.begin(), parent.Children.end(),
                     [&](const NodePtr& child) { return child.get() == &node; });
}

// Whether node hangs in root's tree through parents that each hold it.
bool inTree(const Node& root, const Node& node) {
  const Node* at = &node;
  while (at != &root) {
    const NodePtr parent = at->Parent.lock();
    if (!parent || !holds(*parent, *at)) return false;
    at = parent.get();
  }
  return true;
}

// The offset of node's token in the serialisation of root.
std::size_t offsetOf(const Node& root, const Node& node) {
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

void checkLinks(const Node& node) {
  for (const NodePtr& child : node.Children) {
    check(child->Parent.lock().get() == &node, "a child's Parent is the node that holds it");
    checkLinks(*child);
  }
}

// The length of text an element occupies in its tree: its token and content, then the close
// node that follows it (an element that is never closed is its own close node). Remove takes
// the close node's subtree too; SetOuterHTML only empties its token.
std::size_t spanOf(const Node& node, bool withCloseContent) {
  std::size_t span = node.token.size() + node.InnerHTML().size();
  const NodePtr close = domquery::getCloseNode(node);
  const NodePtr parent = node.Parent.lock();
  if (close.get() != &node && parent && holds(*parent, *close)) {
    span += close->token.size();
    if (withCloseContent) span += close->InnerHTML().size();
  }
  return span;
}

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

void editAndCheck(const NodePtr& root, Rng& rng) {
  std::vector<NodePtr> elements = root->QuerySelectorAll("*");
  for (int step = 0; step < 12 && !elements.empty(); ++step) {
    const NodePtr node = elements[rng.next() % elements.size()];
    // A stale node may hold any text by now (SetOuterHTML leaves the replacement in it).
    const domquery::TokType type = domquery::nodeTypeOf(*node);
    if (type == domquery::TokType::Open || type == domquery::TokType::SelfClosing) {
      check(domquery::matchSelector(*node, node->TagName()), "an element matches its tag name");
    }
    (void)node->ClassList();
    const std::string before = root->InnerHTML();
    const bool live = inTree(*root, *node);
    const std::size_t offset = live ? offsetOf(*root, *node) : 0;
    std::string expected = before;
    const std::size_t op = rng.next() % 5;
    const std::size_t span = live ? spanOf(*node, op == 0) : 0;
    switch (op) {
      case 0:
        node->Remove();
        if (live) expected.erase(offset, span);
        check(root->InnerHTML() == expected, "Remove takes out exactly the element");
        break;
      case 1: {
        const std::string replacement = node->InnerHTML();
        node->SetOuterHTML(replacement);
        if (live) expected.replace(offset, span, replacement);
        check(reference::RoundTripMismatch(expected, root->InnerHTML()) == std::string::npos,
              "SetOuterHTML replaces exactly the element");
        break;
      }
      case 2:
        node->ClassListAdd("c");
        check(node->ClassList().back() == "c" || !node->HasAttribute("class"),
              "ClassListAdd appends the class");
        break;
      case 3:
        node->SetInnerHTML("<b>x</b>");
        break;
      default:
        node->RemoveAttribute("id");
        check(!node->HasAttribute("id"), "RemoveAttribute drops the name");
        break;
    }
    checkLinks(*root);
    if (rng.next() % 3 == 0) elements = root->QuerySelectorAll("*");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unclosed elements make every close-node lookup print a line; keep the output quiet.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const NodePtr root = domquery::LoadHTML(text);
  check(reference::RoundTripMismatch(text, root->InnerHTML()) == std::string::npos,
        "serialising gives the text back");
  checkLinks(*root);
  const std::vector<std::string> tokens = domquery::getTokenList(text);
  if (size <= 2048) check(tokens == reference::TokenList(text), "tokens follow the rules");
  check(reference::SameTree(*root, *domquery::buildTree(tokens)), "buildTree equals LoadHTML");
  const NodePtr found = root->QuerySelector("#x");
  check(found->token.empty() || domquery::matchSelector(*found, "#x"), "QuerySelector matches");

  Rng rng{std::hash<std::string_view>{}(text)};
  editAndCheck(root, rng);
  return 0;
}
