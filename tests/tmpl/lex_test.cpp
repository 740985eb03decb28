/*
 * Checks the template lexer by turning its item list into one line of text and comparing that with
 * a table. Describe runs the lexer and formats each item, using Short for the kind, so a table row
 * shows kinds, values and order together. Two further tests look at what that text leaves out: the
 * line stored with each item, and the option that turns break into an ordinary identifier.
 */
#include "pkg/tmpl/lex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tmpl::ItemType;

// Gives the short label used in the expected strings. Types without a case of their own share the
// label keyword, so a newly added item type would land there too, and the value after the colon is
// what tells such items apart.
const char* Short(ItemType t) {
  switch (t) {
    case ItemType::kError:
      return "error";
    case ItemType::kBool:
      return "bool";
    case ItemType::kChar:
      return "char";
    case ItemType::kCharConstant:
      return "charconst";
    case ItemType::kComment:
      return "comment";
    case ItemType::kComplex:
      return "complex";
    case ItemType::kAssign:
      return "=";
    case ItemType::kDeclare:
      return ":=";
    case ItemType::kEOF:
      return "EOF";
    case ItemType::kField:
      return "field";
    case ItemType::kIdentifier:
      return "ident";
    case ItemType::kLeftDelim:
      return "{{";
    case ItemType::kLeftParen:
      return "(";
    case ItemType::kNumber:
      return "number";
    case ItemType::kPipe:
      return "|";
    case ItemType::kRawString:
      return "raw";
    case ItemType::kRightDelim:
      return "}}";
    case ItemType::kRightParen:
      return ")";
    case ItemType::kSpace:
      return "space";
    case ItemType::kString:
      return "string";
    case ItemType::kText:
      return "text";
    case ItemType::kVariable:
      return "var";
    default:
      return "keyword";
  }
}

// Items as "kind:value" joined by spaces; delimiters, pipes and EOF by kind alone.
std::string Describe(std::string_view input) {
  std::string error;
  // A lexing failure also arrives as an item of type kError whose value is the message, which is
  // how error texts reach the table.
  std::vector<tmpl::Item> items = tmpl::Lex(input, {}, error);
  std::string out;
  for (const tmpl::Item& item : items) {
    if (!out.empty()) out += ' ';
    out += Short(item.type);
    // These kinds are identified by their label, so their value is left out. The rest append it
    // after a colon. A space item therefore prints as a colon and its blank, and the separator
    // adds another, which explains the double blanks in the expected strings.
    switch (item.type) {
      case ItemType::kLeftDelim:
      case ItemType::kRightDelim:
      case ItemType::kLeftParen:
      case ItemType::kRightParen:
      case ItemType::kPipe:
      case ItemType::kEOF:
      case ItemType::kAssign:
      case ItemType::kDeclare:
        break;
      default:
        out += ":" + std::string(item.val);
    }
  }
  return out;
}

TEST(Lex, Items) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  // Rows with an error stop at the error item, with no EOF after it. Comments yield a comment item
  // without delimiters around it. A trim marker needs a space beside the minus: {{- 3 -}} trims
  // the text on both sides and yields 3, while {{-3}} yields the number -3. A chain such as .x.y.z
  // is split into three field items, and 1+2i is a single complex item. In .Price€ the bad
  // character replaces the field item instead of following it.
  const Case cases[] = {
      {"empty", "", "EOF"},
      {"spaces", " \t\n", "text: \t\n EOF"},
      {"text", "now is the time", "text:now is the time EOF"},
      {"comment", "hello-{{/* this is a comment */}}-world",
       "text:hello- comment:/* this is a comment */ text:-world EOF"},
      {"punctuation", "{{,@% }}", "{{ char:, char:@ char:% space:  }} EOF"},
      {"parens", "{{((3))}}", "{{ ( ( number:3 ) ) }} EOF"},
      {"empty action", "{{}}", "{{ }} EOF"},
      {"identifier", "{{for}}", "{{ ident:for }} EOF"},
      {"block", "{{block \"foo\" .}}",
       "{{ keyword:block space:  string:\"foo\" space:  keyword:. }} EOF"},
      {"quote", "{{\"abc \\n\\t\\\" \"}}", "{{ string:\"abc \\n\\t\\\" \" }} EOF"},
      {"raw quote with newline", "{{`now is{{\n}}the time`}}",
       "{{ raw:`now is{{\n}}the time` }} EOF"},
      {"numbers", "{{1 02 0x14 -7.2 1e3 +1.2e-4 1_2 0x1.e_fp4 1+2i}}",
       "{{ number:1 space:  number:02 space:  number:0x14 space:  number:-7.2 space:  number:1e3 "
       "space:  number:+1.2e-4 space:  number:1_2 space:  number:0x1.e_fp4 space:  complex:1+2i }} "
       "EOF"},
      {"characters", "{{'a' '\\n' '\\'' '本'}}",
       "{{ charconst:'a' space:  charconst:'\\n' space:  charconst:'\\'' space:  charconst:'本' }} "
       "EOF"},
      {"bools", "{{true false}}", "{{ bool:true space:  bool:false }} EOF"},
      {"dot and nil", "{{. nil}}", "{{ keyword:. space:  keyword:nil }} EOF"},
      {"dots", "{{.x . .2 .x.y.z}}",
       "{{ field:.x space:  keyword:. space:  number:.2 space:  field:.x field:.y field:.z }} EOF"},
      {"keywords", "{{range if else end with}}",
       "{{ keyword:range space:  keyword:if space:  keyword:else space:  keyword:end space:  "
       "keyword:with }} EOF"},
      {"variables", "{{$c := printf $ $hello $23 $var.Field .Method}}",
       "{{ var:$c space:  := space:  ident:printf space:  var:$ space:  var:$hello space:  var:$23 "
       "space:  var:$var field:.Field space:  field:.Method }} EOF"},
      {"pipeline", "intro {{echo hi 1.2 |noargs|args 1 \"hi\"}} outro",
       "text:intro  {{ ident:echo space:  ident:hi space:  number:1.2 space:  | ident:noargs | "
       "ident:args space:  number:1 space:  string:\"hi\" }} text: outro EOF"},
      {"two declarations", "{{$v , $w = 3}}",
       "{{ var:$v space:  char:, space:  var:$w space:  = space:  number:3 }} EOF"},
      {"parenthesized field", "{{(.X).Y}}", "{{ ( field:.X ) field:.Y }} EOF"},
      {"trim both sides", "hello- {{- 3 -}} -world", "text:hello- {{ number:3 }} text:-world EOF"},
      {"trim comment", "hello- {{- /* hello */ -}} -world",
       "text:hello- comment:/* hello */ text:-world EOF"},
      {"trim across newlines", "a\n\n{{- 1 -}}\n\nb", "text:a {{ number:1 }} text:b EOF"},
      {"minus without space is a number", "{{-3}}", "{{ number:-3 }} EOF"},
      {"unmatched right delimiter", "hello-{.}}-world", "text:hello-{.}}-world EOF"},
      {"many pipes", "{{|||||}}", "{{ | | | | | }} EOF"},
      {"non-ASCII identifier", "{{.héllo}}", "{{ field:.héllo }} EOF"},
      {"other scripts", "{{.名前 $данные}}", "{{ field:.名前 space:  var:$данные }} EOF"},
      {"symbol in action", "{{€}}", "{{ error:unrecognized character in action: U+20AC '€'"},
      {"symbol after field", "{{.Price€}}", "{{ error:bad character U+20AC '€'"},
      {"invalid byte in action", "{{\xff}}",
       "{{ error:unrecognized character in action: U+FFFD '\xEF\xBF\xBD'"},
      {"bad character", "#{{\x01}}", "text:# {{ error:unrecognized character in action: U+0001"},
      {"unclosed action", "{{", "{{ error:unclosed action"},
      {"EOF in action", "{{range", "{{ keyword:range error:unclosed action"},
      {"newline in quote", "{{\"\n\"}}", "{{ error:unterminated quoted string"},
      {"unclosed raw quote", "{{`xx}}", "{{ error:unterminated raw quoted string"},
      {"unclosed char", "{{'\n}}", "{{ error:unterminated character constant"},
      {"bad number", "{{3k}}", "{{ error:bad number syntax: \"3k\""},
      {"unclosed paren", "{{(3}}", "{{ ( number:3 error:unclosed left paren"},
      {"extra paren", "{{3)}}", "{{ number:3 error:unexpected right paren"},
      {"bad comment", "hello-{{/*/}}-world", "text:hello- error:unclosed comment"},
      {"comment apart from delimiter", "hello-{{/* */ }}-world",
       "text:hello- error:comment ends before closing delimiter"},
      {"colon alone", "{{$x : 1}}", "{{ var:$x space:  error:expected :="},
      {"bad character after field", "{{.a#}}", "{{ error:bad character U+0023 '#'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Describe(c.input), c.want) << c.name;
}

TEST(Lex, LinesOfItems) {
  std::string error;
  auto items = tmpl::Lex("a\nb{{1\n}}\n{{`x\ny` 2}}{{- 3}}", {}, error);
  std::vector<int> lines;
  for (const auto& item : items)
    lines.push_back(item.line);
  // text, {{, 1, space, }}, text, {{, raw, space, 2, }}, {{, 3, }}, EOF
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5}));
}

// Clearing break_ok makes break an identifier, so that a function of that name can be called. The
// option for break does not affect continue, which keeps its own item type.
TEST(Lex, BreakAndContinueYieldToFunctions) {
  std::string error;
  tmpl::LexOptions options;
  options.break_ok = false;
  auto items = tmpl::Lex("{{break}}{{continue}}", options, error);
  // Each action yields three items, a left delimiter, the word and a right delimiter, so the words
  // sit at indexes 1 and 4.
  EXPECT_EQ(items[1].type, ItemType::kIdentifier);
  EXPECT_EQ(items[4].type, ItemType::kContinue);
}

}  // namespace
