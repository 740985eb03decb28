#include "pkg/gen/domquery/htmlquery.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

#include "pkg/gen/domquery/arena.hpp"
#include "pkg/gen/domquery/attributes.hpp"
#include "pkg/gen/domquery/scan.hpp"

namespace domquery {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

constexpr std::array<std::string_view, 14> kVoidNames = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

// Elements whose content HTML reads as text up to their own end tag: markup written inside
// them (an editable sample in a textarea, a fallback in noscript) is not markup.
constexpr std::array<std::string_view, 10> kRawTextNames = {
    "script",   "style", "textarea", "title",    "iframe",
    "noscript", "xmp",   "noembed",  "noframes", "plaintext"};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The raw-text element name a start tag opens, or an empty view. Names compare without case.
std::string_view rawTextNameOf(std::string_view tok) {
  if (tok.size() < 2 || tok[0] != '<' || !scan::isLetter(tok[1])) return {};
  // Most tags are none of them: the first letter tells.
  const char first = static_cast<char>(tok[1] | 0x20);
  if (first != 's' && first != 't' && first != 'i' && first != 'n' && first != 'x' &&
      first != 'p') {
    return {};
  }
  const std::string_view name = getTagName(tok);
  for (std::string_view raw : kRawTextNames) {
    if (equalsIgnoringCase(name, raw)) return raw;
  }
  return {};
}

// Whether the tokens so far stand inside svg or math, where no element holds raw text (an SVG
// style or title holds markup). A start tag that HTML lets break out of foreign content (a
// p, a div, a span, ...) ends it, as the HTML parser's tree would.
class ForeignContent {
 public:
  void pass(std::string_view tok) {
    if (tok.size() < 3 || tok[0] != '<') return;
    const bool end = tok[1] == '/';
    if (!end && !scan::isLetter(tok[1])) return;
    // Outside foreign content only an svg or math start tag matters.
    if (open_.empty()) {
      const char first = static_cast<char>(tok[1] | 0x20);
      if (end || (first != 's' && first != 'm')) return;
    }
    const std::string_view name = getTagName(tok).substr(end ? 1 : 0);
    const bool isSvg = equalsIgnoringCase(name, "svg");
    const bool foreignRoot = isSvg || equalsIgnoringCase(name, "math");
    if (end) {
      // "</math>" closes an svg inside it too; "</p>" and "</br>" leave foreign content.
      if (equalsIgnoringCase(name, "p") || equalsIgnoringCase(name, "br")) open_.clear();
      if (!foreignRoot || std::find(open_.begin(), open_.end(), isSvg) == open_.end()) return;
      while (open_.back() != isSvg)
        open_.pop_back();
      open_.pop_back();
      return;
    }
    if (!open_.empty() && breaksOut(name)) {
      open_.clear();
    } else if (foreignRoot && !selfClosed(tok)) {
      open_.push_back(isSvg);
    }
  }
  bool inside() const { return !open_.empty(); }

 private:
  static bool breaksOut(std::string_view name) {
    static constexpr std::array<std::string_view, 46> kBreakouts = {
        "b",   "big",  "blockquote", "body",  "br",      "center", "code",   "dd",   "div", "dl",
        "dt",  "em",   "embed",      "h1",    "h2",      "h3",     "h4",     "h5",   "h6",  "head",
        "hr",  "i",    "img",        "li",    "listing", "menu",   "meta",   "nobr", "ol",  "p",
        "pre", "ruby", "s",          "small", "span",    "strong", "strike", "sub",  "sup", "table",
        "tt",  "u",    "ul",         "var",   "font",    "listing"};
    for (std::string_view breakout : kBreakouts) {
      if (equalsIgnoringCase(name, breakout)) return true;
    }
    return false;
  }
  static bool selfClosed(std::string_view tok) {
    if (!tok.ends_with("/>")) return false;
    scan::Text scan(tok);
    return scan::scanTag(scan, 0, [](auto...) {}).selfClosing;
  }
  std::vector<bool> open_;  // the svg (true) and math (false) elements open, innermost last
};

// title and textarea hold text with character references in HTML, and templates put the
// generator's own elements there (a layout's "<title><block id="title">…</block></title>"):
// those tags stay markup inside them. The generator expands and removes them before a browser
// sees the page.
constexpr std::array<std::string_view, 4> kTemplateElementNames = {"block", "part", "slot",
                                                                   "layout"};

bool holdsTemplateElements(std::string_view rawName) {
  return rawName == "title" || rawName == "textarea";
}

// The end of a start or end tag of a template element at at, when it ends before limit.
std::size_t templateTagEnd(scan::Text& scan, std::size_t at, std::size_t limit) {
  const std::string_view text = scan.text;
  std::size_t from = at + 1;
  if (from < text.size() && text[from] == '/') ++from;
  for (std::string_view name : kTemplateElementNames) {
    const std::size_t after = from + name.size();
    if (after >= text.size() || text.substr(from, name.size()) != name) continue;
    const char next = text[after];
    if (!scan::isSpace(next) && next != '/' && next != '>') continue;
    const std::size_t end = scan::scanTag(scan, at, [](auto...) {}).end;
    return end != kNone && end <= limit ? end : kNone;
  }
  return kNone;
}

// Where the raw text after a start tag ends: at its end tag ("</" and the name in any case,
// then white space, "/" or ">"), or at the end of the text.
// Whether text holds at at the opening (or, with slash, the end) of a tag named name, in any
// case: "<" or "</", the name, then white space, "/" or ">".
bool tagOpensAt(std::string_view text, std::size_t at, std::string_view name, bool slash) {
  const std::size_t nameAt = at + (slash ? 2 : 1);
  const std::size_t after = nameAt + name.size();
  if (after >= text.size() || text[at] != '<' || (slash && text[at + 1] != '/')) return false;
  const char next = text[after];
  return (scan::isSpace(next) || next == '/' || next == '>') &&
         equalsIgnoringCase(text.substr(nameAt, name.size()), name);
}

// Where a script's text ends. As in HTML, a "<!--" in it starts an escaped stretch up to
// "-->", in which a "<script" starts a nested one whose "</script" does not end the script:
// "<!--[if lt IE 9]><script src=x></script><![endif]-->" written in a script stays its text.
std::size_t scriptTextEnd(std::string_view text, std::size_t from) {
  enum class State { Data, Escaped, DoubleEscaped };
  State state = State::Data;
  for (std::size_t at = text.find_first_of("<-", from); at != kNone;
       at = text.find_first_of("<-", at + 1)) {
    if (text[at] == '-') {
      if (state != State::Data && text.substr(at).starts_with("-->")) state = State::Data;
      continue;
    }
    if (state == State::Data && text.substr(at).starts_with("<!--")) {
      state = State::Escaped;
      at += 3;  // "<!-->" and "<!--->" end the stretch at once, as the "-->" test sees
      if (text.substr(at - 1).starts_with("-->") || text.substr(at).starts_with("->")) {
        state = State::Data;
      }
      continue;
    }
    if (tagOpensAt(text, at, "script", true)) {
      if (state != State::DoubleEscaped) return at;
      state = State::Escaped;
    } else if (state == State::Escaped && tagOpensAt(text, at, "script", false)) {
      state = State::DoubleEscaped;
    }
  }
  return text.size();
}

std::size_t rawTextEnd(std::string_view text, std::size_t from, std::string_view name) {
  if (name == "plaintext") return text.size();  // it has no end tag
  if (name == "script") return scriptTextEnd(text, from);
  for (std::size_t at = text.find("</", from); at != kNone; at = text.find("</", at + 2)) {
    if (tagOpensAt(text, at, name, true)) return at;
  }
  return text.size();
}

// The end of the markup token that starts at at, where "<" is followed by a letter, "/" or
// "!": a tag, a comment or a declaration. kNone when it never ends: a tag cut off by the end of
// the text is no tag to HTML, and its bytes stay text here.
std::size_t markupEnd(scan::Text& scan, std::size_t at) {
  const std::string_view text = scan.text;
  const char next = text[at + 1];
  if (next == '!') {
    if (text.substr(at).starts_with("<!--")) return scan.commentEnd(at);
    if (text.substr(at).starts_with("<![CDATA[")) {
      // Text in SVG and MathML, a declaration elsewhere: either way nothing in it is markup.
      const std::size_t close = scan.cdataEnd(at);
      if (close != kNone) return close;
    }
    return scan.declarationEnd(at, true);
  }
  if (next == '/' && (at + 2 >= text.size() || !scan::isLetter(text[at + 2]))) {
    return scan.declarationEnd(at, false);
  }
  return scan::scanTag(scan, at, [](auto...) {}).end;
}

bool startsMarkup(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  const char next = text[at + 1];
  return scan::isLetter(next) || next == '/' || next == '!';
}

// Walks text once and hands every token to emit(token, isText), isText marking runs of text
// (the content of raw-text elements included): a text token can begin like markup ("< b",
// "<p" cut off by the end of the text) and must still read as text. Between two markup tokens
// the text token is pushed even when it is empty, so markup tokens and text tokens alternate.
// Code sections ("<?" to "?>") are part of the text around them.
template <typename Emit>
void tokenize(std::string_view input, Emit&& emit) {
  scan::Text scan(input);
  const std::string_view text = scan.text;
  const std::size_t n = text.size();
  std::size_t start = 0;  // the pending text token is text[start, at)
  std::size_t at = 0;
  std::size_t textEnd = kNone;  // inside a title or textarea: where its end tag starts
  ForeignContent foreign;
  while ((at = text.find('<', at)) != kNone) {
    if (textEnd != kNone && at < textEnd) {
      const std::size_t end = templateTagEnd(scan, at, textEnd);
      if (end == kNone) {
        ++at;
        continue;
      }
      emit(text.substr(start, at - start), true);
      emit(text.substr(at, end - at), false);
      start = at = end;
      continue;
    }
    if (textEnd != kNone) {
      at = textEnd;
      textEnd = kNone;
    }
    if (at + 1 < n && text[at + 1] == '?') {
      at = scan.codeSectionEnd(at);
      continue;
    }
    if (!startsMarkup(text, at)) {
      ++at;
      continue;
    }
    const std::size_t end = markupEnd(scan, at);
    if (end == kNone) break;
    const std::string_view tok = text.substr(at, end - at);
    emit(text.substr(start, at - start), true);
    emit(tok, false);
    start = at = end;
    foreign.pass(tok);
    const std::string_view raw = foreign.inside() ? std::string_view() : rawTextNameOf(tok);
    if (raw.empty()) continue;
    // The content is the pending text up to the end tag, which a later round reads.
    const std::size_t close = rawTextEnd(text, end, raw);
    if (holdsTemplateElements(raw)) {
      textEnd = close;
    } else {
      at = close;
    }
  }
  emit(text.substr(start), true);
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

  void add(std::string_view tok, bool isText) {
    NodePtr node = makeNode();
    node->token.assign(tok);
    TokType type = tokTypeOf(tok);
    if (isText && type != TokType::Text) {
      node->rawText = true;
      type = TokType::Text;
    }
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

// Which tokens of a token list are text, replaying the tokenizer: the token after a start tag
// of a raw-text element is its content; inside a title or textarea only the tags of template
// elements and the element's own end tag are markup; any other token is markup exactly when
// it is one whole tag, comment or declaration.
std::vector<bool> textMarks(const std::vector<std::string>& toks) {
  std::vector<bool> isText(toks.size(), false);
  bool afterRawStart = false;
  std::string_view textElement;  // the title or textarea whose content the tokens are
  ForeignContent foreign;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const std::string& tok = toks[i];
    scan::Text scan(tok);
    if (!textElement.empty()) {
      const bool endTag = tok.size() > 2 && tok[1] == '/' && rawTextEnd(tok, 0, textElement) == 0 &&
                          markupEnd(scan, 0) == tok.size();
      if (endTag) textElement = {};
      isText[i] = !endTag && templateTagEnd(scan, 0, tok.size()) != tok.size();
      continue;
    }
    if (afterRawStart) {
      isText[i] = true;
      afterRawStart = false;
      continue;
    }
    const bool markup = tok.size() >= 2 && tok[0] == '<' && startsMarkup(tok, 0) &&
                        markupEnd(scan, 0) == tok.size();
    isText[i] = !markup;
    if (markup) foreign.pass(tok);
    const std::string_view raw =
        markup && !foreign.inside() ? rawTextNameOf(tok) : std::string_view();
    if (holdsTemplateElements(raw)) {
      textElement = raw;
    } else {
      afterRawStart = !raw.empty();
    }
  }
  return isText;
}

}  // namespace

NodePtr LoadHTML(std::string_view text) {
  TreeBuilder builder(text.size());
  tokenize(text, [&](std::string_view tok, bool isText) { builder.add(tok, isText); });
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
  std::size_t end = tok[1] == '/' ? 2 : 1;
  while (end < tok.size() && !scan::isSpace(tok[end]) && tok[end] != '/' && tok[end] != '>')
    ++end;
  return tok.substr(1, end - 1);
}

NodePtr buildTree(const std::vector<std::string>& tokList) {
  std::size_t size = 0;
  for (const std::string& tok : tokList)
    size += tok.size() + 1;
  TreeBuilder builder(size);
  const std::vector<bool> isText = textMarks(tokList);
  for (std::size_t i = 0; i < tokList.size(); ++i)
    builder.add(tokList[i], isText[i]);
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
