#include "pkg/gen/domquery/htmlquery.hpp"

#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

#include "pkg/gen/domquery/arena.hpp"
#include "pkg/gen/domquery/attributes.hpp"

namespace domquery {
namespace {

constexpr std::string_view kStyleStart = "<style";
constexpr std::string_view kScriptStart = "<script";
constexpr std::string_view kStyleCut = "</style";
constexpr std::string_view kScriptCut = "</script";
constexpr std::string_view kStyleClose = "</style>";
constexpr std::string_view kScriptClose = "</script>";
constexpr std::size_t kNone = std::string_view::npos;

constexpr std::array<std::string_view, 14> kVoidNames = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

// What the tokenizer does with the bytes after a token: the content of a style element and of
// a script element is kept whole as raw text. A style start wins over a script start.
enum class RawMode { None, Style, Script };

RawMode rawModeAfter(std::string_view tok) {
  if (tok.find(kStyleStart) != kNone) return RawMode::Style;
  if (tok.find(kScriptStart) != kNone) return RawMode::Script;
  return RawMode::None;
}

// The first cut marker at or after from that ends raw text in this mode: "</style" always,
// "</script" in a script too. The marker that starts first also takes effect first, since the
// two cannot overlap. Gives npos and the style marker when there is none.
struct Cut {
  std::size_t at;
  std::string_view marker;
  std::string_view closeTok;
};

Cut findCut(std::string_view text, std::size_t from, RawMode mode) {
  if (mode == RawMode::Style) return {text.find(kStyleCut, from), kStyleCut, kStyleClose};
  for (std::size_t at = text.find("</s", from); at != kNone; at = text.find("</s", at + 1)) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with(kStyleCut)) return {at, kStyleCut, kStyleClose};
    if (rest.starts_with(kScriptCut)) return {at, kScriptCut, kScriptClose};
  }
  return {kNone, kStyleCut, kStyleClose};
}

// Walks text once and hands every token to emit(token, isRaw), isRaw marking the content of a
// style or script element. The pending token is always the slice text[start, i): every rule
// either appends the current byte or ends the slice, so no bytes are copied here and the
// "pending token contains a cut marker" tests reduce to looking at the bytes before i.
template <typename Emit>
void tokenize(std::string_view text, Emit&& emit) {
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t i = 0;
  bool isPhp = false;
  RawMode mode = RawMode::None;

  auto pending = [&](std::size_t end) { return text.substr(start, end - start); };
  auto pushPlain = [&](std::string_view tok) {
    emit(tok, false);
    mode = rawModeAfter(tok);
  };
  auto pushCut = [&](std::size_t markerAt, std::string_view closeTok, bool raw) {
    emit(pending(markerAt), raw);
    emit(closeTok, false);
    mode = RawMode::None;
  };

  while (i < n) {
    if (mode != RawMode::None) {
      // Raw text: every byte joins the pending token until it holds "</style" (or, in a
      // script, "</script"); the byte after the marker is dropped and the close tag pushed.
      const Cut cut = findCut(text, start, mode);
      const std::size_t fire = cut.at == kNone ? kNone : cut.at + cut.marker.size();
      if (fire >= n) break;
      pushCut(cut.at, cut.closeTok, true);
      i = fire + 1;
      start = i;
      continue;
    }

    const std::size_t len = i - start;
    if (len >= kStyleCut.size() && text[i - 1] == 'e' &&
        text.substr(i - kStyleCut.size(), kStyleCut.size()) == kStyleCut) {
      pushCut(i - kStyleCut.size(), kStyleClose, false);
      start = ++i;
      continue;
    }
    if (len >= kScriptCut.size() && text[i - 1] == 't' &&
        text.substr(i - kScriptCut.size(), kScriptCut.size()) == kScriptCut) {
      pushCut(i - kScriptCut.size(), kScriptClose, false);
      start = ++i;
      continue;
    }

    const char c = text[i];
    if (c == '<') {
      if (i + 1 < n && text[i + 1] == '?') {
        isPhp = true;
      } else if (!isPhp) {
        pushPlain(pending(i));
        start = i;
      }
    } else if (c == '>') {
      if (i > 0 && text[i - 1] == '?') {
        isPhp = false;
      } else if (!isPhp) {
        pushPlain(pending(i + 1));
        start = i + 1;
      }
    }
    ++i;
  }
  emit(pending(n), mode != RawMode::None);
}

// Hangs tokens into a tree by level: an open token makes the next ones its children, a close
// token climbs one level (never above the root) and stays beside the element it closes.
// The children of each open level are gathered in a reused buffer and handed to their element
// in one exact-sized move when the level closes, so a child list is allocated once.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t sizeHint)
      : arena_(NodeArena::Create(sizeHint)), root_(makeNode()) {
    openLevel(root_.get());
  }
  ~TreeBuilder() { arena_->Release(); }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  void add(std::string_view tok, bool raw) {
    NodePtr node = makeNode();
    node->token.assign(tok);
    node->rawText = raw;
    const TokType type = raw ? TokType::Text : tokTypeOf(tok);
    if (type == TokType::Close && depth_ > 1) closeLevel();
    Level& level = levels_[depth_ - 1];
    node->Parent = level.element->weak_from_this();
    Node* added = node.get();
    level.children.push_back(std::move(node));
    if (type == TokType::Open) openLevel(added);
  }

  NodePtr finish() {
    while (depth_ > 0)
      closeLevel();
    return std::move(root_);
  }

 private:
  struct Level {
    Node* element;
    std::vector<NodePtr> children;
  };

  NodePtr makeNode() { return std::allocate_shared<Node>(ArenaAllocator<Node>(arena_)); }

  void openLevel(Node* element) {
    if (depth_ == levels_.size()) levels_.emplace_back();
    levels_[depth_++].element = element;
  }

  void closeLevel() {
    Level& level = levels_[--depth_];
    level.element->Children.assign(std::make_move_iterator(level.children.begin()),
                                   std::make_move_iterator(level.children.end()));
    level.children.clear();
  }

  NodeArena* arena_;
  NodePtr root_;
  std::vector<Level> levels_;  // the open elements down to the current level; root first
  std::size_t depth_ = 0;
};

// Which tokens of a token list the tokenizer pushed as raw style or script content. It replays
// the tokenizer's mode: after a token that starts raw text, the next token is the content and
// the one after it its close tag. Outside raw text, a close tag token right after a token is
// the second half of a cut ("</style" or "</script" ended the pending token) and starts no raw
// text; the one ambiguous pair, a style start followed by "</script>", is the content of that
// style exactly when "</style>" or the end of the list follows.
std::vector<bool> rawContentMarks(const std::vector<std::string>& toks) {
  const std::size_t n = toks.size();
  std::vector<bool> raw(n, false);
  RawMode mode = RawMode::None;
  std::size_t i = 0;
  while (i < n) {
    if (mode != RawMode::None) {
      raw[i] = true;
      i += 2;
      mode = RawMode::None;
      continue;
    }
    const bool nextIsClose =
        i + 1 < n && (toks[i + 1] == kStyleClose || toks[i + 1] == kScriptClose);
    const bool nextIsStyleContent = rawModeAfter(toks[i]) == RawMode::Style && i + 1 < n &&
                                    toks[i + 1] == kScriptClose &&
                                    (i + 2 == n || toks[i + 2] == kStyleClose);
    if (nextIsClose && !nextIsStyleContent) {
      i += 2;
      continue;
    }
    mode = rawModeAfter(toks[i]);
    ++i;
  }
  return raw;
}

}  // namespace

NodePtr LoadHTML(std::string_view text) {
  TreeBuilder builder(text.size());
  tokenize(text, [&](std::string_view tok, bool raw) { builder.add(tok, raw); });
  return builder.finish();
}

std::vector<std::string> getTokenList(std::string_view text) {
  std::vector<std::string> tokList;
  tokenize(text, [&](std::string_view tok, bool) { tokList.emplace_back(tok); });
  return tokList;
}

TokType tokTypeOf(std::string_view tok) {
  if (tok.size() < 2) return TokType::Text;
  if (tok[0] == '<' && tok[1] == '/') return TokType::Close;
  if (tok[0] != '<') return TokType::Text;
  if (tok[1] == '!') return TokType::Comment;
  if (tok[1] == '?') return TokType::Text;
  if (isSelfClosing(tok)) return TokType::SelfClosing;
  return TokType::Open;
}

std::string_view getTokType(std::string_view tok) {
  switch (tokTypeOf(tok)) {
    case TokType::Open:
      return "open";
    case TokType::Close:
      return "close";
    case TokType::SelfClosing:
      return "selfclosing";
    case TokType::Comment:
      return "comment";
    case TokType::Text:
      break;
  }
  return "text";
}

TokType nodeTypeOf(const Node& node) {
  return node.rawText ? TokType::Text : tokTypeOf(node.token);
}

bool isSelfClosing(std::string_view tok) {
  const std::string_view name = getTagName(tok);
  for (std::string_view voidName : kVoidNames) {
    if (name == voidName) return true;
  }
  return false;
}

std::string_view getTagName(std::string_view tok) {
  if (tok.size() < 2) return {};
  const std::size_t end = tok.find_first_of(" >", 1);
  return tok.substr(1, end == kNone ? kNone : end - 1);
}

NodePtr buildTree(const std::vector<std::string>& tokList) {
  std::size_t size = 0;
  for (const std::string& tok : tokList)
    size += tok.size() + 1;
  TreeBuilder builder(size);
  const std::vector<bool> raw = rawContentMarks(tokList);
  for (std::size_t i = 0; i < tokList.size(); ++i)
    builder.add(tokList[i], raw[i]);
  return builder.finish();
}

NodePtr getCloseNode(const Node& node) {
  if (nodeTypeOf(node) != TokType::Open) return std::make_shared<Node>();
  const NodePtr parent = node.Parent.lock();
  if (!parent) return std::make_shared<Node>();
  const std::vector<NodePtr>& siblings = parent->Children;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() != &node) continue;
    if (i + 1 < siblings.size()) return siblings[i + 1];
    // The token is written as it is, NUL bytes included.
    std::fputs("Parse Error: Unclosed tag in ", stdout);
    std::fwrite(node.token.data(), 1, node.token.size(), stdout);
    std::fputc('\n', stdout);
    return siblings[i];
  }
  // A stale node: its parent no longer holds it, so it has no close node in any tree.
  return std::make_shared<Node>();
}

bool matchSelector(const Node& node, std::string_view sel) {
  const TokType type = nodeTypeOf(node);
  if (type != TokType::Open && type != TokType::SelfClosing) return false;
  if (getTagName(node.token) == sel) return true;
  if (sel.empty() || (sel[0] != '#' && sel[0] != '.')) return false;
  const Attributes attributes = scanAttributes(node.token);
  const std::string_view wanted = sel.substr(1);
  if (sel[0] == '#') return attributes.Get("id") == wanted;
  for (const std::string& className : splitClasses(attributes.Get("class"))) {
    if (className == wanted) return true;
  }
  return false;
}

}  // namespace domquery
