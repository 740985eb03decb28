// The parser: items from the lexer into trees, one per template defined in the text.

#include <charconv>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "pkg/tmpl/lex.hpp"
#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/template.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl {

namespace {

// Deeper nesting than this is refused so that parsing and execution stay within the stack.
constexpr int kMaxNesting = 1000;

// Thrown by Errorf from any depth of the parser and caught in Set::Parse, which turns its message
// into a failed result. No parse method has to pass an error code back up.
struct ParseFailure {
  std::string message;
};

// The else and end markers, which end item lists and never reach a tree.
struct MarkerNode final : Node {
  int line;
  MarkerNode(NodeType t, Pos p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override {
    out += type == NodeType::kElse ? "{{else}}" : "{{end}}";
  }
  NodePtr Copy() const override { return std::make_unique<MarkerNode>(*this); }
};

// ---- literals -------------------------------------------------------------------------

int HexValue(char c) {
  // Gives 0 to 15 for a hexadecimal digit of either case and -1 for anything else, so callers test
  // for a negative result before using the value.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's strconv.UnquoteChar: one character or escape of s at i, for a literal in `quote`.
// Returns false on a syntax error. `value` is the rune, or a byte when `is_byte`.
bool UnquoteChar(std::string_view s, size_t& i, char quote, uint32_t& value, bool& is_byte) {
  is_byte = false;
  // On success i has moved past what was read, by at least one byte, which is what lets Unquote
  // loop until the body is used up. After a failure i may stand in the middle of an escape, so
  // callers give up at that point.
  if (i >= s.size()) return false;
  unsigned char c = static_cast<unsigned char>(s[i]);
  // A bare closing quote is not a character of the literal. This also makes the empty constant ''
  // fail, since its first character is the quote itself.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return false;
  if (c >= 0x80) {
    // A UTF-8 sequence, copied through (invalid bytes as U+FFFD).
    int w = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The lead byte promises more bytes than the text has left, so only this byte is taken and r
    // keeps its U+FFFD.
    if (i + w > s.size()) w = 1;
    uint32_t r = 0xFFFD;
    // The lead byte gives its low bits and each following byte six more. The bytes C3 A9 give
    // (0x03 << 6) | 0x29 = 0xE9. The masks also undo the sign extension of a plain char.
    if (w == 2) r = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (w == 3) r = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (w == 4) {
      r = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
          (s[i + 3] & 0x3F);
    }
    for (int k = 1; k < w; ++k) {
      // A byte that does not look like 10xxxxxx breaks the sequence. The width falls back to 1, so
      // the bytes after the lead are decoded afresh rather than swallowed.
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        w = 1;
        r = 0xFFFD;
        break;
      }
    }
    value = r;
    i += w;
    return true;
  }
  if (c != '\\') {
    value = c;
    ++i;
    return true;
  }
  // A backslash as the last byte has nothing to escape.
  if (i + 1 >= s.size()) return false;
  char e = s[i + 1];
  // From here i stands after the escape letter. The numeric cases below read their digits from i
  // and advance it again once the digits have been checked.
  i += 2;
  switch (e) {
    case 'a':
      value = '\a';
      return true;
    case 'b':
      value = '\b';
      return true;
    case 'f':
      value = '\f';
      return true;
    case 'n':
      value = '\n';
      return true;
    case 'r':
      value = '\r';
      return true;
    case 't':
      value = '\t';
      return true;
    case 'v':
      value = '\v';
      return true;
    case '\\':
      value = '\\';
      return true;
    case '\'':
    case '"':
      // Only the quote that delimits the literal may be escaped: \' is an error inside "..." and
      // \" is an error inside '...'.
      if (e != quote) return false;
      value = static_cast<unsigned char>(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      // The digit count is fixed by the letter, so \x414 is the byte 0x41 followed by the
      // character 4. Eight hex digits just fit the 32 bits of v.
      int n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (i + n > s.size()) return false;
      uint32_t v = 0;
      for (int k = 0; k < n; ++k) {
        int h = HexValue(s[i + k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<uint32_t>(h);
      }
      i += n;
      if (e == 'x') {
        value = v;
        is_byte = true;
        return true;
      }
      // Surrogate halves and values above the last code point are not characters, so they are
      // refused rather than encoded.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      value = v;
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // The first octal digit is already in e and exactly two more must follow. For \101 the value
      // goes 1, 8, 65, which is the letter A.
      uint32_t v = static_cast<uint32_t>(e - '0');
      if (i + 2 > s.size()) return false;
      for (int k = 0; k < 2; ++k) {
        char d = s[i + k];
        if (d < '0' || d > '7') return false;
        v = v * 8 + static_cast<uint32_t>(d - '0');
      }
      // Three octal digits can reach 511, but the result has to fit a byte: \377 is 255 and
      // passes, \400 is 256 and fails.
      if (v > 255) return false;
      i += 2;
      value = v;
      is_byte = true;
      return true;
    }
    default:
      return false;
  }
}

// Go's strconv.Unquote for "..." and `...` literals.
bool Unquote(std::string_view quoted, std::string& out) {
  out.clear();
  // Without this test a lone quote character would count as both its own opening and closing
  // quote.
  if (quoted.size() < 2) return false;
  char q = quoted.front();
  if (quoted.back() != q) return false;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  if (q == '`') {
    if (body.find('`') != std::string_view::npos) return false;
    for (char c : body) {
      // Raw strings drop carriage returns, as Go does, so a template saved with CRLF line ends
      // yields the same string as one saved with LF.
      if (c != '\r') out += c;
    }
    return true;
  }
  if (q != '"') return false;
  for (size_t i = 0; i < body.size();) {
    // An interpreted string must stay on one line; a line break in it has to be written as \n or
    // put in a raw string.
    if (body[i] == '\n') return false;
    uint32_t v;
    bool is_byte;
    if (!UnquoteChar(body, i, '"', v, is_byte)) return false;
    if (is_byte) {
      out += static_cast<char>(v);
    } else {
      AppendRune(out, v);
    }
  }
  return true;
}

// Underscores must separate digits (or follow a base prefix), as Go's literals allow.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // '^' start, '0' digit or prefix, '_' underscore, '!' other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so 0X, 0O and 0B are
    // recognised as well.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      hex = p == 'x';
      i = 2;
      // The prefix counts as a digit, which is why 0x_1F passes although no digit stands before
      // its underscore.
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    // The letters a to f are digits only after 0x. In 1_e5 the e is therefore another character,
    // and the underscore before it makes the literal fail.
    bool digit = (c >= '0' && c <= '9') || (hex && HexValue(c) >= 0);
    if (digit) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      // An underscore needs a digit or prefix just before it, so both _1 and 1__2 fail here.
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // Catches an underscore at the very end, as in 12_, which no later character could expose.
  return saw != '_';
}

std::string WithoutUnderscores(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// Go's strconv.ParseUint(s, 0, 64) (sign not allowed) into magnitude.
bool ParseMagnitude(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  int base = 10;
  bool prefixed = false;
  // A leading zero selects the base: 0x, 0o and 0b name it, and a zero followed by anything else
  // means octal, so 017 is 15. A lone 0 is too short to come here and stays decimal.
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') {
      base = 16;
      prefixed = true;
    } else if (p == 'o') {
      base = 8;
      prefixed = true;
    } else if (p == 'b') {
      base = 2;
      prefixed = true;
    } else {
      base = 8;
    }
  }
  // The check gets the text with its prefix, since UnderscoreOK has to see the prefix to know
  // which letters are digits and that an underscore may follow it.
  if (s.find('_') != std::string_view::npos && !UnderscoreOK(s)) return false;
  std::string digits = WithoutUnderscores(prefixed ? s.substr(2) : s);
  // A prefix with no digits behind it, such as 0x, ends here.
  if (digits.empty()) return false;
  if (base == 8 && !prefixed) digits.erase(0, 1);
  if (digits.empty()) {
    out = 0;
    return true;
  }
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // from_chars stops at the first character that is no digit of the base, so the end must be
  // checked as well as the error code. This rejects 1.5 and the octal-looking 08, while a value
  // above 64 bits comes back as an error code.
  if (ec != std::errc() || p != digits.data() + digits.size()) return false;
  out = v;
  return true;
}

bool ParseUint(std::string_view s, uint64_t& out) {
  if (!s.empty() && s[0] == '+') return false;  // Go's ParseUint takes no sign
  return ParseMagnitude(s, out);
}

bool ParseInt(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t m;
  if (!ParseMagnitude(s, m)) return false;
  if (neg) {
    // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
    // accepted with a minus sign and refused without it.
    if (m > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // Negates in unsigned arithmetic, where wrapping is defined. Negating a signed value would
    // overflow for 2^63, which here comes out as INT64_MIN.
    out = static_cast<int64_t>(~m + 1);
  } else {
    if (m > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(m);
  }
  return true;
}

// Go's strconv.ParseFloat(s, 64) for decimal and hexadecimal literals; out of range fails.
bool ParseFloat(std::string_view s, double& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.find('_') != std::string_view::npos && !UnderscoreOK(s)) return false;
  std::string digits = WithoutUnderscores(s);
  if (digits.empty()) return false;
  double v = 0;
  std::from_chars_result r;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] | 0x20) == 'x') {
    // A hexadecimal float needs a binary exponent, as in 0x1p4 for 16. A plain 0x1F is left to the
    // integer parsers.
    if (digits.find_first_of("pP") == std::string::npos) return false;
    // The hex format of from_chars expects the digits without 0x, hence the offset of 2.
    r = std::from_chars(digits.data() + 2, digits.data() + digits.size(), v,
                        std::chars_format::hex);
  } else {
    for (char c : digits) {
      // Keeps out words such as inf and nan, which from_chars would otherwise accept as
      // floating-point values.
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) {
        return false;
      }
    }
    r = std::from_chars(digits.data(), digits.data() + digits.size(), v,
                        std::chars_format::general);
  }
  // Text left over after the number fails, and so does a value a double cannot hold, such as
  // 1e400.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
  out = neg ? -v : v;
  return true;
}

bool ContainsAny(std::string_view s, std::string_view chars) {
  return s.find_first_of(chars) != std::string_view::npos;
}

// Gives one part more than there are dots: a.b.c makes three parts, and text without a dot comes
// back whole as a single part.
std::vector<std::string> SplitDots(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.emplace_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// ---- the parser -----------------------------------------------------------------------

class Parser {
 public:
  using TreeSet = std::map<std::string, std::unique_ptr<Tree>, std::less<>>;

  // The set and the tree map are held by reference and must outlive the parser. The text is
  // shared, because each tree made here keeps a pointer to it.
  Parser(const Set& set, std::string parse_name, std::shared_ptr<const std::string> text,
         TreeSet& trees)
      : set_(set), parse_name_(std::move(parse_name)), text_(std::move(text)), trees_(trees) {}

  void Run() {
    LexOptions options;
    // A function registered under the name break takes precedence over the keyword, so templates
    // that call such a function keep working. The same goes for continue below.
    options.break_ok = set_.FindFunc("break") == nullptr && set_.FindAppendFunc("break") == nullptr;
    options.continue_ok =
        set_.FindFunc("continue") == nullptr && set_.FindAppendFunc("continue") == nullptr;
    items_ = Lex(*text_, options, lex_error_);

    // The variable $ exists from the start of each tree, so UseVar finds it without a declaration.
    vars_ = {"$"};
    auto root = std::make_unique<ListNode>(Peek().pos);
    while (Peek().type != ItemType::kEOF) {
      if (Peek().type == ItemType::kLeftDelim) {
        // Definitions are recognised only here, at the top level, which takes a look past the
        // delimiter. If no define follows, the position goes back to the delimiter so that
        // TextOrAction reads the action from its start.
        size_t delim = index_;
        Next();
        if (NextNonSpace().type == ItemType::kDefine) {
          ParseDefinition();
          continue;
        }
        index_ = delim;
      }
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        // At the top level no control is open that an end or else could belong to.
        Errorf("unexpected " + n->String());
      }
      root->nodes.push_back(std::move(n));
    }
    // What stands outside the definitions becomes the tree named after the parse. It is added
    // last, so if the text also defines that name, Add lets an empty remainder pass and reports a
    // non-empty one as a duplicate.
    Add(parse_name_, std::move(root));
  }

 private:
  // ---- items ----

  const Item& Next() {
    // Reads without a bounds test, so the list must hold at least one item. It is not changed
    // after Run has filled it, so the returned references stay valid while parsing goes on.
    const Item& item = items_[index_];
    if (index_ > furthest_) furthest_ = index_;
    // The index stays on the final item and at_end_ records that the item was read. Reading on
    // repeats it, so loops that look for EOF cannot run off the list.
    if (index_ + 1 < items_.size())
      ++index_;
    else
      at_end_ = true;
    return item;
  }

  // The item read last is items_[index_ - 1] except at the end, where the final item (EOF
  // or error) repeats.
  void Backup() {
    // Next did not move the index when it read the final item, so undoing that read means clearing
    // the flag and leaving the index alone.
    if (at_end_) {
      at_end_ = false;
      return;
    }
    if (index_ > 0) --index_;
  }

  // Does not skip spaces, so it can tell whether something follows directly. Like any read it
  // moves furthest_, so an error after a peek can name the line of the peeked item.
  const Item& Peek() {
    const Item& item = Next();
    Backup();
    return item;
  }

  const Item& NextNonSpace() {
    for (;;) {
      const Item& item = Next();
      if (item.type != ItemType::kSpace) return item;
    }
  }

  // Puts back the item but not the spaces before it. After this call Peek sees the same item,
  // which BranchControl relies on to find the keyword after an else.
  const Item& PeekNonSpace() {
    const Item& item = NextNonSpace();
    Backup();
    return item;
  }

  // Folds the index and the end flag into one number, with the list's size meaning that the final
  // item was read. For 10 items that mark is 10, and Reset(10) restores index 9 with the flag set.
  size_t Mark() const { return at_end_ ? items_.size() : index_; }
  void Reset(size_t mark) {
    at_end_ = mark >= items_.size();
    index_ = at_end_ ? items_.size() - 1 : mark;
  }

  // ---- errors ----

  [[noreturn]] void Errorf(const std::string& message) {
    // Uses the furthest item read, not the current position, so stepping back before reporting
    // does not move the error to an earlier line.
    int line = items_.empty() ? 1 : items_[furthest_].line;
    throw ParseFailure{"template: " + parse_name_ + ":" + std::to_string(line) + ": " + message};
  }

  [[noreturn]] void Unexpected(const Item& item, std::string_view context) {
    // An error item carries the lexer's own message, so it is reported as such instead of as an
    // unexpected token. The start of the action is added when it lies on another line, as with a
    // delimiter left open.
    if (item.type == ItemType::kError) {
      std::string extra;
      if (action_line_ != 0 && action_line_ != item.line) {
        extra = " in action started at " + parse_name_ + ":" + std::to_string(action_line_);
        // Avoids saying action twice: a message ending in "unclosed action" is followed by "
        // started at ..." rather than " in action started at ...".
        if (item.val.ends_with(" action")) extra = extra.substr(std::string(" in action").size());
      }
      Errorf(item.String() + extra);
    }
    Errorf("unexpected " + item.String() + " in " + std::string(context));
  }

  const Item& Expect(ItemType expected, std::string_view context) {
    const Item& item = NextNonSpace();
    if (item.type != expected) Unexpected(item, context);
    return item;
  }

  void Nest() {
    // ItemList and Pipeline call this on entry and lower the depth again when they return. A
    // thrown failure leaves the count raised, which does no harm since the parser is then dropped.
    if (++depth_ > kMaxNesting) Errorf("nesting too deep (more than 1000 levels)");
  }

  // ---- trees ----

  // Adds a parsed tree unless a non-empty one of that name came first in this text.
  void Add(const std::string& name, std::unique_ptr<ListNode> root) {
    auto it = trees_.find(name);
    // An empty tree acts as a placeholder that a later definition may replace. In the other order,
    // an empty definition after a non-empty one is dropped without an error.
    if (it == trees_.end() || IsEmptyTree(it->second->root.get())) {
      auto tree = std::make_unique<Tree>();
      tree->name = name;
      tree->parse_name = parse_name_;
      // Sharing the text keeps the source alive for as long as any tree made from it.
      tree->text = text_;
      tree->root = std::move(root);
      trees_[name] = std::move(tree);
      return;
    }
    if (!IsEmptyTree(root.get())) {
      Errorf("template: multiple definition of template " + QuoteString(name));
    }
  }

  // A nested definition has its own variables and loop depth.
  struct Scope {
    std::vector<std::string> vars;
    int range_depth;
  };

  // Hides the outer variables and loops from the body. A break in a block that stands inside a
  // range is therefore refused, because the block's body is a template of its own. LeaveDefinition
  // must follow once the body is read.
  Scope EnterDefinition() {
    Scope saved{std::move(vars_), range_depth_};
    vars_ = {"$"};
    range_depth_ = 0;
    return saved;
  }

  void LeaveDefinition(Scope& saved) {
    vars_ = std::move(saved.vars);
    range_depth_ = saved.range_depth;
  }

  // Called with the define keyword already consumed; reads the name, the body and the closing end,
  // and leaves the position after that end.
  void ParseDefinition() {
    const Item& name_item = NextNonSpace();
    if (name_item.type != ItemType::kString && name_item.type != ItemType::kRawString) {
      Unexpected(name_item, "define clause");
    }
    std::string name = UnquoteOrFail(name_item.val);
    Expect(ItemType::kRightDelim, "define clause");
    Scope saved = EnterDefinition();
    auto [list, end] = ItemList();
    if (end->type != NodeType::kEnd) Errorf("unexpected " + end->String() + " in define clause");
    Add(name, std::move(list));
    LeaveDefinition(saved);
  }

  // Reads up to an end or else and hands that marker back beside the list, so the caller decides
  // whether it fits. Running out of input first is an error, since an open control was not closed.
  std::pair<std::unique_ptr<ListNode>, NodePtr> ItemList() {
    Nest();
    auto list = std::make_unique<ListNode>(PeekNonSpace().pos);
    while (PeekNonSpace().type != ItemType::kEOF) {
      NodePtr n = TextOrAction();
      if (n->type == NodeType::kEnd || n->type == NodeType::kElse) {
        --depth_;
        return {std::move(list), std::move(n)};
      }
      list->nodes.push_back(std::move(n));
    }
    Errorf("unexpected EOF");
  }

  NodePtr TextOrAction() {
    const Item& item = NextNonSpace();
    switch (item.type) {
      case ItemType::kText:
        return std::make_unique<TextNode>(item.pos, std::string(item.val));
      case ItemType::kLeftDelim: {
        // A control's action contains the actions of its body, which set their own line. Restoring
        // the old value lets a later error in the outer action name the right start.
        int saved = action_line_;
        action_line_ = item.line;
        NodePtr n = Action();
        action_line_ = saved;
        return n;
      }
      case ItemType::kComment:
        return std::make_unique<CommentNode>(item.pos, std::string(item.val));
      default:
        Unexpected(item, "input");
    }
  }

  NodePtr Action() {
    const Item& item = NextNonSpace();
    switch (item.type) {
      case ItemType::kBlock:
        return BlockControl();
      case ItemType::kBreak:
        return LoopControl(item, NodeType::kBreak, "{{break}}");
      case ItemType::kContinue:
        return LoopControl(item, NodeType::kContinue, "{{continue}}");
      case ItemType::kElse:
        return ElseControl();
      case ItemType::kEnd: {
        const Item& end = Expect(ItemType::kRightDelim, "end");
        return std::make_unique<MarkerNode>(NodeType::kEnd, end.pos, end.line);
      }
      case ItemType::kIf:
        return BranchControl(NodeType::kIf, "if");
      case ItemType::kRange:
        return BranchControl(NodeType::kRange, "range");
      case ItemType::kTemplate:
        return TemplateControl();
      case ItemType::kWith:
        return BranchControl(NodeType::kWith, "with");
      default:
        break;
    }
    // The item read belongs to the pipeline itself, as its first operand or variable, so it is put
    // back for Pipeline to read.
    Backup();
    const Item& first = Peek();
    Pos pos = first.pos;
    int line = first.line;
    // Variables declared here live until the end of the enclosing control.
    return std::make_unique<ActionNode>(pos, line, Pipeline("command", ItemType::kRightDelim));
  }

  NodePtr LoopControl(const Item& keyword, NodeType type, std::string_view name) {
    Pos pos = keyword.pos;
    int line = keyword.line;
    const Item& item = NextNonSpace();
    if (item.type != ItemType::kRightDelim) Unexpected(item, name);
    // The depth counts the ranges around this point within the current definition, so zero means
    // there is no loop to leave or continue.
    if (range_depth_ == 0) Errorf(std::string(name) + " outside {{range}}");
    return std::make_unique<LoopControlNode>(type, pos, line);
  }

  NodePtr ElseControl() {
    // The if or with is left unread and no closing delimiter is consumed: BranchControl sees the
    // keyword next and parses the rest as a nested control.
    const Item& peek = PeekNonSpace();
    if (peek.type == ItemType::kIf || peek.type == ItemType::kWith) {
      // "else if" and "else with" read as "else" then a nested "if"/"with".
      return std::make_unique<MarkerNode>(NodeType::kElse, peek.pos, peek.line);
    }
    const Item& item = Expect(ItemType::kRightDelim, "else");
    return std::make_unique<MarkerNode>(NodeType::kElse, item.pos, item.line);
  }

  NodePtr BranchControl(NodeType type, std::string_view context) {
    // Remembers how many variables are visible, so that those declared in the pipeline or the
    // bodies go out of scope together at the end.
    size_t vars = vars_.size();
    auto pipe = Pipeline(context, ItemType::kRightDelim);
    auto node = std::make_unique<BranchNode>(type, pipe->pos, pipe->line);
    node->pipe = std::move(pipe);
    // Raised for the main body and lowered before the else part, which runs when there is nothing
    // to loop over. A break in the else part therefore needs another range around it.
    if (type == NodeType::kRange) ++range_depth_;
    auto [list, next] = ItemList();
    if (type == NodeType::kRange) --range_depth_;
    node->list = std::move(list);
    if (next->type == NodeType::kElse) {
      // Only the same keyword chains: else if after if, and else with after with. In any other mix
      // the keyword reaches ItemList, where it is an unexpected item.
      if (type == NodeType::kIf && Peek().type == ItemType::kIf) {
        Next();
        node->else_list = std::make_unique<ListNode>(next->pos);
        // The nested call also consumes the closing end, so the whole chain shares one. {{if
        // .A}}x{{else if .B}}y{{end}} becomes an if whose else list holds a second if.
        node->else_list->nodes.push_back(BranchControl(NodeType::kIf, "if"));
      } else if (type == NodeType::kWith && Peek().type == ItemType::kWith) {
        Next();
        node->else_list = std::make_unique<ListNode>(next->pos);
        node->else_list->nodes.push_back(BranchControl(NodeType::kWith, "with"));
      } else {
        auto [else_list, end] = ItemList();
        // The else part must close with end, so a second else in the same control is refused here.
        if (end->type != NodeType::kEnd) Errorf("expected end; found " + end->String());
        node->else_list = std::move(else_list);
      }
    }
    vars_.resize(vars);
    return node;
  }

  NodePtr BlockControl() {
    const Item& name_item = NextNonSpace();
    Pos pos = name_item.pos;
    int line = name_item.line;
    std::string name = TemplateName(name_item, "block clause");
    // Read before EnterDefinition, because the argument is evaluated where the block stands and
    // may use the variables visible there; the body may not.
    auto pipe = Pipeline("block clause", ItemType::kRightDelim);
    Scope saved = EnterDefinition();
    auto [list, end] = ItemList();
    if (end->type != NodeType::kEnd) Errorf("unexpected " + end->String() + " in block clause");
    Add(name, std::move(list));
    LeaveDefinition(saved);
    // A block is a definition and a call in one: the body went into the tree set under its name,
    // and this node in its place invokes that name.
    return std::make_unique<TemplateNode>(pos, line, name, std::move(pipe));
  }

  NodePtr TemplateControl() {
    const Item& name_item = NextNonSpace();
    Pos pos = name_item.pos;
    int line = name_item.line;
    std::string name = TemplateName(name_item, "template clause");
    std::unique_ptr<PipeNode> pipe;
    // The argument is optional. Without one the closing delimiter comes at once and the node gets
    // a null pipe; otherwise the item is put back as the start of the pipeline.
    if (NextNonSpace().type != ItemType::kRightDelim) {
      Backup();
      pipe = Pipeline("template clause", ItemType::kRightDelim);
    }
    return std::make_unique<TemplateNode>(pos, line, std::move(name), std::move(pipe));
  }

  std::string TemplateName(const Item& item, std::string_view context) {
    if (item.type != ItemType::kString && item.type != ItemType::kRawString) {
      Unexpected(item, context);
    }
    return UnquoteOrFail(item.val);
  }

  std::string UnquoteOrFail(std::string_view quoted) {
    std::string s;
    if (!Unquote(quoted, s)) Errorf("invalid syntax");
    return s;
  }

  // Reads optional declarations and then one command per stage until the closing item, which it
  // consumes. The caller chooses that item, a delimiter or a parenthesis, so the wrong one of the
  // two falls to the error below.
  std::unique_ptr<PipeNode> Pipeline(std::string_view context, ItemType end) {
    Nest();
    const Item& first = PeekNonSpace();
    auto pipe = std::make_unique<PipeNode>(first.pos, first.line);
    Declarations(*pipe, context);
    for (;;) {
      const Item& item = NextNonSpace();
      if (item.type == end) {
        CheckPipeline(*pipe, context);
        --depth_;
        return pipe;
      }
      switch (item.type) {
        case ItemType::kBool:
        case ItemType::kCharConstant:
        case ItemType::kComplex:
        case ItemType::kDot:
        case ItemType::kField:
        case ItemType::kIdentifier:
        case ItemType::kNumber:
        case ItemType::kNil:
        case ItemType::kRawString:
        case ItemType::kString:
        case ItemType::kVariable:
        case ItemType::kLeftParen:
          // Command wants to read its first operand itself. It consumes a pipe sign after the
          // stage but leaves the closing item for this loop.
          Backup();
          pipe->cmds.push_back(Command());
          break;
        default:
          Unexpected(item, context);
      }
    }
  }

  void Declarations(PipeNode& pipe, std::string_view context) {
    for (;;) {
      const Item& v = PeekNonSpace();
      if (v.type != ItemType::kVariable) return;
      // A leading variable may turn out to be a plain operand, as in {{$x | f}}, which shows only
      // after looking past it. The mark allows a return to just before the variable, with the
      // space after it intact for Command.
      size_t at_variable = Mark();
      Next();
      const Item& next = PeekNonSpace();
      if (next.type == ItemType::kAssign || next.type == ItemType::kDeclare) {
        pipe.is_assign = next.type == ItemType::kAssign;
        NextNonSpace();
        pipe.decl.push_back(std::make_unique<VariableNode>(v.pos, std::vector{std::string(v.val)}));
        vars_.emplace_back(v.val);
        return;
      }
      if (next.type == ItemType::kChar && next.val == ",") {
        NextNonSpace();
        pipe.decl.push_back(std::make_unique<VariableNode>(v.pos, std::vector{std::string(v.val)}));
        vars_.emplace_back(v.val);
        // Two variables are allowed only in a range: in {{range $i, $v := .}} the comma after $i
        // arrives with one declaration and goes round again, and $v ends at the := above. A comma
        // after the second finds two and fails.
        if (context == "range" && pipe.decl.size() < 2) {
          ItemType t = PeekNonSpace().type;
          if (t == ItemType::kVariable || t == ItemType::kRightDelim ||
              t == ItemType::kRightParen) {
            continue;  // the second variable of a range
          }
          Errorf("range can only initialize variables");
        }
        Errorf("too many declarations in " + std::string(context));
      }
      Reset(at_variable);
      return;
    }
  }

  void CheckPipeline(const PipeNode& pipe, std::string_view context) {
    // Reached for an empty action and for a declaration with nothing on its right-hand side.
    if (pipe.cmds.empty()) Errorf("missing value for " + std::string(context));
    for (size_t i = 1; i < pipe.cmds.size(); ++i) {
      // Later stages receive the result of the one before, so they must be something that can be
      // called. {{1 | 2}} fails with stage 2, counted from one. Reading args[0] is sound because
      // Command refuses to return an empty command.
      switch (pipe.cmds[i]->args[0]->type) {
        case NodeType::kBool:
        case NodeType::kDot:
        case NodeType::kNil:
        case NodeType::kNumber:
        case NodeType::kString:
          Errorf("non executable command in pipeline stage " + std::to_string(i + 1));
        default:
          break;
      }
    }
  }

  std::unique_ptr<CommandNode> Command() {
    auto cmd = std::make_unique<CommandNode>(PeekNonSpace().pos);
    for (;;) {
      PeekNonSpace();
      // May yield nothing: in {{.A }} the space after .A starts another round that meets the
      // closing delimiter, and that round adds no argument.
      if (NodePtr operand = Operand()) cmd->args.push_back(std::move(operand));
      const Item& item = Next();
      // Operands must be separated by space. Two that touch, such as "a""b", reach the error below
      // instead of becoming two arguments.
      if (item.type == ItemType::kSpace) continue;
      if (item.type == ItemType::kRightDelim || item.type == ItemType::kRightParen) {
        Backup();
      } else if (item.type != ItemType::kPipe) {
        Unexpected(item, "operand");
      }
      break;
    }
    if (cmd->args.empty()) Errorf("empty command");
    return cmd;
  }

  NodePtr Operand() {
    NodePtr node = Term();
    if (!node) return nullptr;
    // Peek keeps spaces, so (f).A takes a field of the result while (f) .A is two operands.
    if (Peek().type == ItemType::kField) {
      auto chain = std::make_unique<ChainNode>(Peek().pos, std::move(node));
      while (Peek().type == ItemType::kField)
        chain->field.emplace_back(Next().val.substr(1));
      switch (chain->node->type) {
        case NodeType::kField: {
          std::string s = chain->String();
          // A field followed by more fields needs no chain: the text without its leading dot is
          // split, and .A.B becomes one node with the names A and B.
          return std::make_unique<FieldNode>(chain->pos, SplitDots(std::string_view(s).substr(1)));
        }
        case NodeType::kVariable:
          // Here nothing is stripped, because the first name is the variable with its dollar sign:
          // $x.A becomes $x and A.
          return std::make_unique<VariableNode>(chain->pos, SplitDots(chain->String()));
        case NodeType::kBool:
        case NodeType::kString:
        case NodeType::kNumber:
        case NodeType::kNil:
        case NodeType::kDot:
          // Literals, nil and the dot have no fields to take in this way. Function names and
          // parenthesized pipelines do get this far as chains, since their results are known only
          // at execution.
          Errorf("unexpected . after term " + QuoteString(chain->node->String()));
        default:
          return chain;
      }
    }
    return node;
  }

  NodePtr Term() {
    const Item& item = NextNonSpace();
    switch (item.type) {
      case ItemType::kIdentifier: {
        auto ident = set_.NewIdentifier(std::string(item.val), item.pos);
        // Names are resolved while parsing, so a function must be registered with the set before
        // any text that calls it is parsed.
        if (!ident) Errorf("function " + QuoteString(item.val) + " not defined");
        return ident;
      }
      case ItemType::kDot:
        return std::make_unique<DotNode>(item.pos);
      case ItemType::kNil:
        return std::make_unique<NilNode>(item.pos);
      case ItemType::kVariable:
        return UseVar(item);
      case ItemType::kField:
        return std::make_unique<FieldNode>(item.pos, SplitDots(item.val.substr(1)));
      case ItemType::kBool:
        return std::make_unique<BoolNode>(item.pos, item.val == "true");
      case ItemType::kCharConstant:
      case ItemType::kComplex:
      case ItemType::kNumber:
        return Number(item);
      case ItemType::kLeftParen:
        return Pipeline("parenthesized pipeline", ItemType::kRightParen);
      case ItemType::kString:
      case ItemType::kRawString:
        // Keeps both the literal as written and its unquoted value.
        return std::make_unique<StringNode>(item.pos, std::string(item.val),
                                            UnquoteOrFail(item.val));
      default:
        // Not the start of an operand. The item goes back, and the null result lets Command decide
        // whether it ends the command or is an error.
        Backup();
        return nullptr;
    }
  }

  NodePtr UseVar(const Item& item) {
    auto v = std::make_unique<VariableNode>(item.pos, SplitDots(item.val));
    // Holds the variables visible at this point, so a name from a control that has ended, or from
    // outside the current definition, is not found.
    for (const std::string& name : vars_) {
      if (name == v->ident[0]) return v;
    }
    Errorf("undefined variable " + QuoteString(v->ident[0]));
  }

  NodePtr Number(const Item& item) {
    auto n = std::make_unique<NumberNode>(item.pos, std::string(item.val));
    std::string_view text = item.val;
    if (item.type == ItemType::kCharConstant) {
      size_t i = 1;
      uint32_t r;
      bool is_byte;
      if (!UnquoteChar(text, i, '\'', r, is_byte)) Errorf("invalid syntax");
      // After one character exactly the closing quote must remain. 'ab' leaves b' and fails.
      if (text.substr(i) != "'") Errorf("malformed character constant: " + std::string(text));
      // A character constant can serve as any kind of number: 'a' is 97 as an int, an unsigned and
      // a float.
      n->is_int = n->is_uint = n->is_float = true;
      n->int64 = r;
      n->uint64 = r;
      n->float64 = r;
      return n;
    }
    double imaginary;
    if (item.type == ItemType::kComplex ||
        (!text.empty() && text.back() == 'i' &&
         ParseFloat(text.substr(0, text.size() - 1), imaginary))) {
      Errorf("complex numbers are not supported: " + QuoteString(text));
    }
    uint64_t u = 0;
    if (ParseUint(text, u)) {
      n->is_uint = true;
      n->uint64 = u;
    }
    int64_t i = 0;
    if (ParseInt(text, i)) {
      n->is_int = true;
      n->int64 = i;
      if (i == 0) {
        n->is_uint = true;
        // This is for -0: ParseUint refuses the sign, yet the value is valid as unsigned. u still
        // holds its initial 0 then, since ParseUint writes only on success.
        n->uint64 = u;
      }
    }
    if (n->is_int) {
      // An integer can also be used as a float. 5 gets all three forms, while -5 is an int and a
      // float but not unsigned.
      n->is_float = true;
      n->float64 = static_cast<double>(n->int64);
    } else if (n->is_uint) {
      n->is_float = true;
      // Only values above INT64_MAX come here, such as 18446744073709551615, which are unsigned
      // and float but no int.
      n->float64 = static_cast<double>(n->uint64);
    } else {
      double f;
      if (ParseFloat(text, f)) {
        // The text has no point or exponent, so it was meant as an integer and fits neither 64-bit
        // form. 18446744073709551616 is reported rather than quietly rounded to a float.
        if (!ContainsAny(text, ".eEpP")) Errorf("integer overflow: " + QuoteString(text));
        n->is_float = true;
        n->float64 = f;
        // A float with a whole value can serve as an integer too: 1e3 is also 1000, while 1.5
        // truncates to 1 and does not compare equal. The bound lies just below 2^63, because
        // converting a double outside the target's range is undefined.
        if (std::fabs(f) < 9.2e18 && static_cast<double>(static_cast<int64_t>(f)) == f) {
          n->is_int = true;
          n->int64 = static_cast<int64_t>(f);
        }
        // The same for unsigned, with a bound just below 2^64 and negative values kept out before
        // the conversion.
        if (f >= 0 && f < 1.8e19 && static_cast<double>(static_cast<uint64_t>(f)) == f) {
          n->is_uint = true;
          n->uint64 = static_cast<uint64_t>(f);
        }
      }
    }
    if (!n->is_int && !n->is_uint && !n->is_float) {
      Errorf("illegal number syntax: " + QuoteString(text));
    }
    return n;
  }

  const Set& set_;
  std::string parse_name_;
  std::shared_ptr<const std::string> text_;
  TreeSet& trees_;
  std::string lex_error_;
  std::vector<Item> items_;
  // The next item to read, or the final one once at_end_ is set.
  size_t index_ = 0;
  size_t furthest_ = 0;
  bool at_end_ = false;
  // Variables visible at the current point, in order of declaration, with $ first. BranchControl
  // cuts the list back to its earlier length when a control ends.
  std::vector<std::string> vars_;
  int range_depth_ = 0;
  // The line on which the innermost open action began, or 0 outside any action, in which case
  // Unexpected adds nothing about it.
  int action_line_ = 0;
  int depth_ = 0;
};

}  // namespace

errors::Result<void> Set::Parse(std::string_view text) {
  Touch();
  // Trees collect here first and move into the set after the whole text has parsed, so a failure
  // halfway adds none of them.
  Parser::TreeSet parsed;
  try {
    Parser parser(*this, name_, std::make_shared<const std::string>(text), parsed);
    parser.Run();
  } catch (const ParseFailure& failure) {
    return errors::Fail(failure.message);
  } catch (const std::exception& e) {
    // Other standard exceptions, such as a failed allocation, also become a failed result; they
    // carry no line, so just the template's name is given.
    return errors::Fail("template: " + name_ + ": " + e.what());
  }
  for (auto& [name, tree] : parsed) {
    auto it = trees_.find(name);
    // An empty body does not replace an existing definition.
    if (it != trees_.end() && it->second && IsEmptyTree(tree->root.get())) continue;
    // A definition with content replaces one from an earlier parse. The duplicate error in Add
    // applies only within a single text.
    trees_[name] = std::move(tree);
  }
  return {};
}

}  // namespace tmpl
