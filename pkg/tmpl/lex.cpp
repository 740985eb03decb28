/*
 * Cuts template source into items with a state machine: Lex builds a Lexer, whose Run calls one
 * state after another until a state returns null. Outside an action the source is searched for the
 * next "{{"; inside one it is read a rune at a time. Apart from errors, an item is the stretch
 * from start_ to pos_, cut by ThisItem, which then moves start_ up to pos_. inside_action_ tells
 * Continue which side of a delimiter the lexer is on. An error becomes the last item and ends the
 * run.
 */
#include "pkg/tmpl/lex.hpp"

#include <cstdio>

#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl {

namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftComment = "/*";
constexpr std::string_view kRightComment = "*/";
// Above the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a character of the
// input.
constexpr char32_t kEof = 0xFFFFFFFF;
constexpr Pos kTrimMarkerLen = 2;  // the marker and the space beside it
constexpr std::string_view kSpaceChars = " \t\r\n";

bool IsSpace(char32_t r) {
  return r == ' ' || r == '\t' || r == '\r' || r == '\n';
}

// Whether a non-ASCII rune is a letter or decimal digit. The blocks of punctuation, symbols,
// marks, pictographs and private use are not; the rest of Unicode is taken as letters, which
// is what the scripts in names are made of.
bool IsUnicodeLetterOrDigit(char32_t r) {
  struct Range {
    char32_t first, last;
  };
  // Must stay sorted and disjoint, as the scan stops at the first range that ends at or after r.
  // U+00E9 passes five ranges, lies below 0xF7 and is a letter; U+00D7 falls in its own range and
  // is not.
  static constexpr Range kNotLetters[] = {
      {0x80, 0xA9},     {0xAB, 0xB4},     {0xB6, 0xB9},       {0xBB, 0xBF},        {0xD7, 0xD7},
      {0xF7, 0xF7},     {0x300, 0x36F},   {0x2000, 0x2070},   {0x2072, 0x207E},    {0x2080, 0x208F},
      {0x20A0, 0x20FF}, {0x2150, 0x2BFF}, {0x2E00, 0x2E7F},   {0x3000, 0x3004},    {0x3008, 0x3020},
      {0xD800, 0xF8FF}, {0xFE00, 0xFE6F}, {0xFF00, 0xFF0F},   {0xFF1A, 0xFF20},    {0xFF3B, 0xFF40},
      {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FBFF}, {0xE0000, 0x10FFFF},
  };
  for (const Range& range : kNotLetters) {
    if (r < range.first) return true;
    if (r <= range.last) return false;
  }
  return true;
}

// Letters, digits and '_', as identifiers and field names are made of.
bool IsAlphaNumeric(char32_t r) {
  // kEof lies above the last range and would count as a letter, so loops such as the one in
  // LexIdentifier would not stop at the end of the input.
  if (r == kEof) return false;
  if (r < 0x80) {
    return r == '_' || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  }
  return IsUnicodeLetterOrDigit(r);
}

// The space is part of the marker: "{{- 3}}" trims, while "{{-3}}" holds the number -3.
bool HasLeftTrimMarker(std::string_view s) {
  return s.size() >= 2 && s[0] == '-' && IsSpace(static_cast<unsigned char>(s[1]));
}

bool HasRightTrimMarker(std::string_view s) {
  return s.size() >= 2 && IsSpace(static_cast<unsigned char>(s[0])) && s[1] == '-';
}

// Gives 2 for "a \n" (the last other byte is at 0, and 3 - 0 - 1 = 2), and the whole length when s
// is all white space.
Pos RightTrimLength(std::string_view s) {
  size_t end = s.find_last_not_of(kSpaceChars);
  return static_cast<Pos>(end == std::string_view::npos ? s.size() : s.size() - end - 1);
}

Pos LeftTrimLength(std::string_view s) {
  size_t start = s.find_first_not_of(kSpaceChars);
  return static_cast<Pos>(start == std::string_view::npos ? s.size() : start);
}

int CountNewlines(std::string_view s) {
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

// kError stands for "not a keyword"; it sorts below kKeyword, so the caller's test key > kKeyword
// fails for it.
ItemType Keyword(std::string_view word) {
  struct Entry {
    std::string_view word;
    ItemType type;
  };
  static constexpr Entry kKeywords[] = {
      {".", ItemType::kDot},
      {"block", ItemType::kBlock},
      {"break", ItemType::kBreak},
      {"continue", ItemType::kContinue},
      {"define", ItemType::kDefine},
      {"else", ItemType::kElse},
      {"end", ItemType::kEnd},
      {"if", ItemType::kIf},
      {"range", ItemType::kRange},
      {"nil", ItemType::kNil},
      {"template", ItemType::kTemplate},
      {"with", ItemType::kWith},
  };
  for (const Entry& e : kKeywords) {
    if (e.word == word) return e.type;
  }
  return ItemType::kError;
}

// Go's %#U: U+0023 '#'.
std::string UnicodeForm(char32_t r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  std::string s = buf;
  // Characters below 0x20, 0x7F and values above 0x10FFFF get the number alone, as in U+0001.
  if (r >= 0x20 && r != 0x7F && r <= 0x10FFFF) {
    std::string tmp;
    AppendSprintf(tmp, "%c", std::vector<Value>{Value(static_cast<int64_t>(r))});
    s += " '" + tmp + "'";
  }
  return s;
}

// Good for one Run: the items are moved out at its end and the position is not reset. The input
// and the error string belong to the caller.
class Lexer {
 public:
  Lexer(std::string_view input, LexOptions options, std::string& error)
      : input_(input), options_(options), error_(error) {}

  std::vector<Item> Run() {
    State state = &Lexer::LexText;
    // States hand back the next state instead of calling it after each item, so the stack stays
    // flat however many items there are.
    while (state.fn != nullptr)
      state = (this->*state.fn)();
    return std::move(items_);
  }

 private:
  // A state of the lexer: the function that lexes from here and returns the next state.
  struct State {
    using Fn = State (Lexer::*)();
    Fn fn;
    State(Fn f) : fn(f) {}
    State(std::nullptr_t) : fn(nullptr) {}
  };

  // At the end of the input this only sets at_eof_ and does not move, so that Backup knows there
  // is nothing to step back over.
  char32_t Next() {
    if (pos_ >= input_.size()) {
      at_eof_ = true;
      return kEof;
    }
    int w;
    char32_t r = DecodeRune(input_, pos_, w);
    last_width_ = w;
    pos_ += w;
    if (r == '\n') ++line_;
    return r;
  }

  char32_t Peek() {
    char32_t r = Next();
    Backup();
    return r;
  }

  // Undoes the last Next, including its line count. Only one width is remembered, so a second
  // Backup in a row is right only if the rune before is as wide as the last one read.
  void Backup() {
    if (!at_eof_ && pos_ > 0) {
      pos_ -= last_width_;
      if (input_[pos_] == '\n') --line_;
    }
    at_eof_ = false;
  }

  // The item carries start_line_, saved when its start was set, since line_ may by now have
  // counted newlines inside it, as in a raw string.
  Item ThisItem(ItemType t) {
    Item i{t, start_, input_.substr(start_, pos_ - start_), start_line_};
    start_ = pos_;
    start_line_ = line_;
    return i;
  }

  State Emit(ItemType t) {
    items_.push_back(ThisItem(t));
    return &Lexer::Continue;
  }

  // For an item cut earlier, when the lexer has since moved on past a trim marker or white space.
  State EmitItem(const Item& i) {
    items_.push_back(i);
    return &Lexer::Continue;
  }

  // After an item, the lexer goes on where it is: text outside actions, tokens inside.
  State Continue() { return inside_action_ ? LexInsideAction() : LexText(); }

  // Counts the newlines itself, so it fits only stretches skipped by moving pos_ directly; those
  // read with Next would be counted twice.
  void Ignore() {
    line_ += CountNewlines(input_.substr(start_, pos_ - start_));
    start_ = pos_;
    start_line_ = line_;
  }

  bool Accept(std::string_view valid) {
    char32_t r = Next();
    if (r != kEof && r < 0x80 && valid.find(static_cast<char>(r)) != std::string_view::npos) {
      return true;
    }
    Backup();
    return false;
  }

  void AcceptRun(std::string_view valid) {
    for (;;) {
      char32_t r = Next();
      if (r == kEof || r >= 0x80 || valid.find(static_cast<char>(r)) == std::string_view::npos) {
        break;
      }
    }
    Backup();
  }

  // The item's text is a view of error_, so the string is filled first and must not change
  // afterwards. The null state ends Run, so no second error overwrites it.
  State Errorf(std::string message) {
    error_ = std::move(message);
    items_.push_back(Item{ItemType::kError, start_, error_, start_line_});
    return nullptr;
  }

  std::string_view Rest() const { return input_.substr(pos_); }

  // Looks ahead without moving. trim is set on either outcome, and is true only for one
  // white-space character, '-' and "}}" in a row; the "}}" then lies kTrimMarkerLen bytes further
  // on.
  bool AtRightDelim(bool& trim) {
    std::string_view rest = Rest();
    if (HasRightTrimMarker(rest) && rest.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      trim = true;
      return true;
    }
    trim = false;
    return rest.starts_with(kRightDelim);
  }

  State LexText() {
    size_t x = Rest().find(kLeftDelim);
    if (x != std::string_view::npos) {
      if (x > 0) {
        pos_ += static_cast<Pos>(x);
        // In "a  {{- x}}" the delimiter is at 3 and trim becomes 2: pos_ goes back to 1 to cut
        // "a", then forward to 3, and Ignore drops the two spaces.
        Pos trim = 0;
        Pos delim_end = pos_ + static_cast<Pos>(kLeftDelim.size());
        if (HasLeftTrimMarker(input_.substr(delim_end))) {
          trim = RightTrimLength(input_.substr(start_, pos_ - start_));
        }
        pos_ -= trim;
        // The search passed over the text without Next, so its newlines are added here, before
        // ThisItem saves line_ for what follows.
        line_ += CountNewlines(input_.substr(start_, pos_ - start_));
        Item i = ThisItem(ItemType::kText);
        pos_ += trim;
        Ignore();
        // Text that was all white space can be trimmed to nothing and then yields no item.
        if (!i.val.empty()) {
          items_.push_back(i);
        }
      }
      return LexLeftDelim();
    }
    pos_ = static_cast<Pos>(input_.size());
    if (pos_ > start_) {
      line_ += CountNewlines(input_.substr(start_, pos_ - start_));
      items_.push_back(ThisItem(ItemType::kText));
    }
    items_.push_back(ThisItem(ItemType::kEOF));
    return nullptr;
  }

  State LexLeftDelim() {
    pos_ += static_cast<Pos>(kLeftDelim.size());
    bool trim = HasLeftTrimMarker(Rest());
    Pos after_marker = trim ? kTrimMarkerLen : 0;
    if (input_.substr(pos_ + after_marker).starts_with(kLeftComment)) {
      pos_ += after_marker;
      Ignore();
      return LexComment();
    }
    // Cut before the marker is skipped, so that its text is "{{" alone.
    Item i = ThisItem(ItemType::kLeftDelim);
    inside_action_ = true;
    pos_ += after_marker;
    Ignore();
    paren_depth_ = 0;
    return EmitItem(i);
  }

  State LexComment() {
    pos_ += static_cast<Pos>(kLeftComment.size());
    size_t x = Rest().find(kRightComment);
    if (x == std::string_view::npos) return Errorf("unclosed comment");
    pos_ += static_cast<Pos>(x + kRightComment.size());
    bool trim;
    if (!AtRightDelim(trim)) return Errorf("comment ends before closing delimiter");
    Item i = ThisItem(ItemType::kComment);
    if (trim) pos_ += kTrimMarkerLen;
    pos_ += static_cast<Pos>(kRightDelim.size());
    if (trim) pos_ += LeftTrimLength(Rest());
    Ignore();
    items_.push_back(i);
    return &Lexer::LexText;
  }

  // Expects pos_ at "}}" or at its trim marker. Dropping the marker first makes the item "}}"
  // either way, and the white space after it is gone before LexText looks for text.
  State LexRightDelim() {
    bool trim;
    AtRightDelim(trim);
    if (trim) {
      pos_ += kTrimMarkerLen;
      Ignore();
    }
    pos_ += static_cast<Pos>(kRightDelim.size());
    Item i = ThisItem(ItemType::kRightDelim);
    if (trim) {
      pos_ += LeftTrimLength(Rest());
      Ignore();
    }
    inside_action_ = false;
    return EmitItem(i);
  }

  State LexInsideAction() {
    bool trim;
    // Tested before a rune is read, or "}}" would come out as two kChar items. "{{(x}}" gets here
    // with paren_depth_ at 1 and is an error.
    if (AtRightDelim(trim)) {
      if (paren_depth_ == 0) return LexRightDelim();
      return Errorf("unclosed left paren");
    }
    char32_t r = Next();
    if (r == kEof) return Errorf("unclosed action");
    if (IsSpace(r)) {
      Backup();
      return LexSpace();
    }
    switch (r) {
      case '=':
        return Emit(ItemType::kAssign);
      case ':':
        if (Next() != '=') return Errorf("expected :=");
        return Emit(ItemType::kDeclare);
      case '|':
        return Emit(ItemType::kPipe);
      case '"':
        return LexQuote();
      case '`':
        return LexRawQuote();
      case '$':
        return LexVariable();
      case '\'':
        return LexChar();
      case '(':
        ++paren_depth_;
        return Emit(ItemType::kLeftParen);
      case ')':
        --paren_depth_;
        if (paren_depth_ < 0) return Errorf("unexpected right paren");
        return Emit(ItemType::kRightParen);
      default:
        break;
    }
    // A dot before a digit starts a number, as in ".5"; before anything else it starts a field or
    // stands alone. LexNumber scans from the first character, so the dot is given back to it.
    if (r == '.') {
      if (pos_ < input_.size()) {
        char c = input_[pos_];
        if (c < '0' || c > '9') return LexFieldOrVariable(ItemType::kField);
      }
      Backup();
      return LexNumber();
    }
    if (r == '+' || r == '-' || (r >= '0' && r <= '9')) {
      Backup();
      return LexNumber();
    }
    if (IsAlphaNumeric(r)) {
      Backup();
      return LexIdentifier();
    }
    if (r < 0x7F && r >= 0x20) return Emit(ItemType::kChar);
    return Errorf("unrecognized character in action: " + UnicodeForm(r));
  }

  State LexSpace() {
    int spaces = 0;
    while (IsSpace(Peek())) {
      Next();
      ++spaces;
    }
    // At least one space was read, so pos_ - 1 is the last of them, which may belong to a trim
    // marker. In "x  -}}" the second space is given back and a kSpace item of one space is
    // emitted, leaving " -}}" for LexInsideAction.
    std::string_view from = input_.substr(pos_ - 1);
    if (HasRightTrimMarker(from) && from.substr(kTrimMarkerLen).starts_with(kRightDelim)) {
      // Follows the Backup inside Peek with no Next between them. That is sound here because the
      // peeked '-' and the space before it are both one byte wide.
      Backup();
      if (spaces == 1) return LexRightDelim();
    }
    return Emit(ItemType::kSpace);
  }

  // Whether a word, field or variable may end here. "$x:=1" passes at the ':', while "$x=1" is
  // rejected at the '='.
  bool AtTerminator() {
    char32_t r = Peek();
    if (IsSpace(r)) return true;
    switch (r) {
      case kEof:
      case '.':
      case ',':
      case '|':
      case ':':
      case ')':
      case '(':
        return true;
      default:
        break;
    }
    return Rest().starts_with(kRightDelim);
  }

  char32_t RuneAt(Pos p) {
    int w;
    return DecodeRune(input_, p, w);
  }

  State LexIdentifier() {
    while (IsAlphaNumeric(Next())) {
    }
    Backup();
    std::string_view word = input_.substr(start_, pos_ - start_);
    // Checked before the word is classified, so "if#" is an error about '#' and not the keyword
    // followed by a stray character.
    if (!AtTerminator()) return Errorf("bad character " + UnicodeForm(RuneAt(pos_)));
    ItemType key = Keyword(word);
    if (key > ItemType::kKeyword) {
      if ((key == ItemType::kBreak && !options_.break_ok) ||
          (key == ItemType::kContinue && !options_.continue_ok)) {
        return Emit(ItemType::kIdentifier);
      }
      return Emit(key);
    }
    if (word[0] == '.') return Emit(ItemType::kField);
    if (word == "true" || word == "false") return Emit(ItemType::kBool);
    return Emit(ItemType::kIdentifier);
  }

  State LexVariable() {
    if (AtTerminator()) return Emit(ItemType::kVariable);
    return LexFieldOrVariable(ItemType::kVariable);
  }

  // Runs after the leading '.' or '$' has been read. As '.' is a terminator, ".A.B" comes out as
  // two kField items.
  State LexFieldOrVariable(ItemType type) {
    if (AtTerminator()) {
      return Emit(type == ItemType::kVariable ? ItemType::kVariable : ItemType::kDot);
    }
    while (IsAlphaNumeric(Next())) {
    }
    Backup();
    if (!AtTerminator()) return Errorf("bad character " + UnicodeForm(RuneAt(pos_)));
    return Emit(type);
  }

  State LexChar() {
    for (;;) {
      char32_t r = Next();
      // A backslash takes the next rune with it, so an escaped quote does not end the constant.
      // The item keeps its quotes and escapes as written.
      if (r == '\\') {
        r = Next();
        if (r != kEof && r != '\n') continue;
        return Errorf("unterminated character constant");
      }
      if (r == kEof || r == '\n') return Errorf("unterminated character constant");
      if (r == '\'') break;
    }
    return Emit(ItemType::kCharConstant);
  }

  // "1+2i" scans "1", sees the '+', scans "+2i" and is one kComplex item; "1+2" is an error
  // because its last byte is not 'i'.
  State LexNumber() {
    if (!ScanNumber()) return Errorf("bad number syntax: " + QuoteString(Current()));
    char32_t sign = Peek();
    if (sign == '+' || sign == '-') {
      if (!ScanNumber() || input_[pos_ - 1] != 'i') {
        return Errorf("bad number syntax: " + QuoteString(Current()));
      }
      return Emit(ItemType::kComplex);
    }
    return Emit(ItemType::kNumber);
  }

  std::string_view Current() const { return input_.substr(start_, pos_ - start_); }

  bool ScanNumber() {
    Accept("+-");
    std::string_view digits = "0123456789_";
    if (Accept("0")) {
      if (Accept("xX")) {
        digits = "0123456789abcdefABCDEF_";
      } else if (Accept("oO")) {
        digits = "01234567_";
      } else if (Accept("bB")) {
        digits = "01_";
      }
    }
    AcceptRun(digits);
    if (Accept(".")) AcceptRun(digits);
    // The size of the digit set tells the base: 11 characters for decimal, 23 for hexadecimal. So
    // 'e' opens an exponent only in decimal, being a digit in hexadecimal, where 'p' does.
    // Changing a set means changing these tests.
    if (digits.size() == 11 && Accept("eE")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    if (digits.size() == 23 && Accept("pP")) {
      Accept("+-");
      AcceptRun("0123456789_");
    }
    Accept("i");
    // Steps over the offending character so that the message shows it: "12ab" is reported as
    // "12a".
    if (IsAlphaNumeric(Peek())) {
      Next();
      return false;
    }
    return true;
  }

  State LexQuote() {
    for (;;) {
      char32_t r = Next();
      if (r == '\\') {
        r = Next();
        if (r != kEof && r != '\n') continue;
        return Errorf("unterminated quoted string");
      }
      if (r == kEof || r == '\n') return Errorf("unterminated quoted string");
      if (r == '"') break;
    }
    return Emit(ItemType::kString);
  }

  // A backslash has no meaning here and newlines are allowed; Next counts them in line_.
  State LexRawQuote() {
    for (;;) {
      char32_t r = Next();
      if (r == kEof) return Errorf("unterminated raw quoted string");
      if (r == '`') break;
    }
    return Emit(ItemType::kRawString);
  }

  std::string_view input_;
  LexOptions options_;
  std::string& error_;
  std::vector<Item> items_;
  Pos pos_ = 0;
  Pos start_ = 0;
  int line_ = 1;
  int start_line_ = 1;
  int last_width_ = 1;
  bool at_eof_ = false;
  bool inside_action_ = false;
  // Open parentheses in the current action; each action's left delimiter sets it back to 0.
  int paren_depth_ = 0;
};

}  // namespace

std::string Item::String() const {
  switch (type) {
    case ItemType::kEOF:
      return "EOF";
    case ItemType::kError:
      return std::string(val);
    default:
      break;
  }
  if (type > ItemType::kKeyword) return "<" + std::string(val) + ">";
  // This test counts bytes but the cut counts characters: six two-byte letters make 12 bytes, stay
  // whole and still get the dots.
  if (val.size() > 10) {
    // Go's %.10q: the first ten characters, quoted.
    size_t cut = 0;
    int runes = 0;
    while (cut < val.size() && runes < 10) {
      // Takes a first byte and then its UTF-8 continuation bytes (10xxxxxx), so that a sequence is
      // not split.
      ++cut;
      while (cut < val.size() && (static_cast<unsigned char>(val[cut]) & 0xC0) == 0x80)
        ++cut;
      ++runes;
    }
    return QuoteString(val.substr(0, cut)) + "...";
  }
  return QuoteString(val);
}

// Items are views of the input, which must therefore outlive them too. When nothing fails, error
// is left as it was.
std::vector<Item> Lex(std::string_view input, LexOptions options, std::string& error) {
  return Lexer(input, options, error).Run();
}

}  // namespace tmpl
