#pragma once

// The lexer of the action language: text, delimiters with their trim markers, comments and
// the tokens inside actions.

#include <string>
#include <string_view>
#include <vector>

#include "pkg/tmpl/node.hpp"

namespace tmpl {

enum class ItemType : uint8_t {
  kError,  // the value is the message
  kBool,
  kChar,  // a printable ASCII character not otherwise used (',' for instance)
  kCharConstant,
  kComment,
  kComplex,
  kAssign,   // =
  kDeclare,  // :=
  kEOF,
  kField,  // .Name
  kIdentifier,
  kLeftDelim,
  kLeftParen,
  kNumber,
  kPipe,
  kRawString,
  kRightDelim,
  kRightParen,
  kSpace,
  kString,
  kText,
  kVariable,  // $name or $
  // Keywords; they print as <word> in messages.
  kKeyword,
  kBlock,
  kBreak,
  kContinue,
  kDot,
  kDefine,
  kElse,
  kEnd,
  kIf,
  kNil,
  kRange,
  kTemplate,
  kWith,
};

struct Item {
  ItemType type;
  Pos pos;
  std::string_view val;  // into the input, or into the lexer's error message for kError
  int line;

  // How the item reads in a parse message: EOF, <if>, "}}", or the error text.
  std::string String() const;
};

struct LexOptions {
  bool break_ok = true;     // "break" is a keyword (no function of that name)
  bool continue_ok = true;  // "continue" likewise
};

// Splits the whole input into items; the last one is kEOF or kError. The message of a kError
// item is kept in `error`, which must outlive the items.
std::vector<Item> Lex(std::string_view input, LexOptions options, std::string& error);

}  // namespace tmpl
