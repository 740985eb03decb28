/*
 * Feeds template source to the parser and compares either the parsed tree, printed back as text,
 * or the error message with an expected string. Two tables of cases go through one helper, which
 * builds a new set for each input, so no definition leaks from one case to the next. The remaining
 * tests keep a set alive to check how definitions accumulate, how trees are copied and added, and
 * how a parsed pipeline can be extended by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "pkg/tmpl/funcs.hpp"
#include "pkg/tmpl/template.hpp"

namespace {

struct ParseCase {
  const char* name;
  const char* input;
  // BadInputsWithMessages puts the expected error message here instead.
  const char* want;  // the tree of the main template as text
};

// Parses the input as the template "t" and returns its printed tree. On failure it stores the
// message in error and returns an empty string; on success error is left untouched, so a caller
// must pass in an empty one.
std::string ParseToText(const char* input, std::string& error) {
  tmpl::Set set("t");
  // Function names are resolved during parsing, so "fn" must be registered before Parse or the
  // "user function" case would fail with a "not defined" message. The body only has to satisfy the
  // signature, because these tests parse templates without executing them.
  set.Funcs({{"fn", [](std::span<const tmpl::Value>) -> errors::Result<tmpl::Value> {
                return tmpl::Value();
              }}});
  auto ok = set.Parse(input);
  if (!ok) {
    error = ok.error().message;
    return "";
  }
  const tmpl::Tree* tree = set.Lookup("t");
  // The placeholder separates a set without a main tree from a main tree that prints as nothing,
  // which is what the "empty" case expects.
  return tree ? tree->root->String() : "<no tree>";
}

// The printed tree is a normal form, not a copy of the source. Pipes gain spaces, so {{.X|.Y}}
// prints as {{.X | .Y}}; a template name comes back in double quotes; trim markers vanish together
// with the white space they removed. Numbers and string constants keep their source spelling, so
// 0x1F and 1_000 are not rewritten.
TEST(Parse, GoodInputs) {
  // An "else if" or "else with" is stored as a control nested in the else branch, which is why one
  // {{end}} in the source prints as two, and a chain of three conditions prints as three. A block
  // leaves only a template call in the main tree; its body becomes a definition of its own.
  const ParseCase cases[] = {
      {"empty", "", ""},
      {"comment", "{{/*\n\n\n*/}}", "{{/*\n\n\n*/}}"},
      {"spaces", " \t\n", " \t\n"},
      {"text", "some text", "some text"},
      {"field", "{{.X}}", "{{.X}}"},
      {"simple command", "{{printf}}", "{{printf}}"},
      {"$ invocation", "{{$}}", "{{$}}"},
      {"variable invocation", "{{with $x := 3}}{{$x 23}}{{end}}",
       "{{with $x := 3}}{{$x 23}}{{end}}"},
      {"variable with fields", "{{$.I}}", "{{$.I}}"},
      {"multi-word command", "{{printf `%d` 23}}", "{{printf `%d` 23}}"},
      {"pipeline", "{{.X|.Y}}", "{{.X | .Y}}"},
      {"pipeline with decl", "{{$x := .X|.Y}}", "{{$x := .X | .Y}}"},
      {"nested pipeline", "{{.X (.Y .Z) (.A | .B .C) (.E)}}", "{{.X (.Y .Z) (.A | .B .C) (.E)}}"},
      {"field applied to parentheses", "{{(.Y .Z).Field}}", "{{(.Y .Z).Field}}"},
      {"simple if", "{{if .X}}hello{{end}}", "{{if .X}}hello{{end}}"},
      {"if with else", "{{if .X}}true{{else}}false{{end}}", "{{if .X}}true{{else}}false{{end}}"},
      {"if with else if", "{{if .X}}true{{else if .Y}}false{{end}}",
       "{{if .X}}true{{else}}{{if .Y}}false{{end}}{{end}}"},
      {"if else chain", "+{{if .X}}X{{else if .Y}}Y{{else if .Z}}Z{{end}}+",
       "+{{if .X}}X{{else}}{{if .Y}}Y{{else}}{{if .Z}}Z{{end}}{{end}}{{end}}+"},
      {"simple range", "{{range .X}}hello{{end}}", "{{range .X}}hello{{end}}"},
      {"chained field range", "{{range .X.Y.Z}}hello{{end}}", "{{range .X.Y.Z}}hello{{end}}"},
      {"nested range", "{{range .X}}hello{{range .Y}}goodbye{{end}}{{end}}",
       "{{range .X}}hello{{range .Y}}goodbye{{end}}{{end}}"},
      {"range with else", "{{range .X}}true{{else}}false{{end}}",
       "{{range .X}}true{{else}}false{{end}}"},
      {"range over pipeline", "{{range .X|.M}}true{{else}}false{{end}}",
       "{{range .X | .M}}true{{else}}false{{end}}"},
      {"range []int", "{{range .SI}}{{.}}{{end}}", "{{range .SI}}{{.}}{{end}}"},
      {"range 1 var", "{{range $x := .SI}}{{.}}{{end}}", "{{range $x := .SI}}{{.}}{{end}}"},
      {"range 2 vars", "{{range $x, $y := .SI}}{{.}}{{end}}",
       "{{range $x, $y := .SI}}{{.}}{{end}}"},
      {"range with break", "{{range .SI}}{{.}}{{break}}{{end}}",
       "{{range .SI}}{{.}}{{break}}{{end}}"},
      {"range with continue", "{{range .SI}}{{.}}{{continue}}{{end}}",
       "{{range .SI}}{{.}}{{continue}}{{end}}"},
      {"constants", "{{range .SI 1 -3.2 true false 'a' nil}}{{end}}",
       "{{range .SI 1 -3.2 true false 'a' nil}}{{end}}"},
      {"template", "{{template `x`}}", "{{template \"x\"}}"},
      {"template with arg", "{{template `x` .Y}}", "{{template \"x\" .Y}}"},
      {"with", "{{with .X}}hello{{end}}", "{{with .X}}hello{{end}}"},
      {"with with else", "{{with .X}}hello{{else}}goodbye{{end}}",
       "{{with .X}}hello{{else}}goodbye{{end}}"},
      {"with with else with", "{{with .X}}hello{{else with .Y}}goodbye{{end}}",
       "{{with .X}}hello{{else}}{{with .Y}}goodbye{{end}}{{end}}"},
      {"trim left", "x \r\n\t{{- 3}}", "x{{3}}"},
      {"trim right", "{{3 -}}\n\n\ty", "{{3}}y"},
      {"trim left and right", "x \r\n\t{{- 3 -}}\n\n\ty", "x{{3}}y"},
      {"trim with extra spaces", "x\n{{-  3   -}}\ny", "x{{3}}y"},
      {"comment trim left", "x \r\n\t{{- /* hi */}}", "x{{/* hi */}}"},
      {"comment trim right", "{{/* hi */ -}}\n\n\ty", "{{/* hi */}}y"},
      {"minus is not a trim marker without space", "{{-3}}", "{{-3}}"},
      {"block definition", "{{block \"foo\" .}}hello{{end}}", "{{template \"foo\" .}}"},
      {"newline in assignment", "{{ $x \n := \n 1 \n }}", "{{$x := 1}}"},
      {"newline in pipeline", "{{\n\"x\"\n|\nprintf\n}}", "{{\"x\" | printf}}"},
      {"assignment", "{{$x := 0}}{{$x = 1}}{{$x}}", "{{$x := 0}}{{$x = 1}}{{$x}}"},
      {"spaced argument", "{{$x:=.}}{{$x +2}}", "{{$x := .}}{{$x +2}}"},
      {"user function", "{{fn 1 | fn}}", "{{fn 1 | fn}}"},
      {"numbers", "{{print 0x1F 0o17 017 0b101 1_000 1e3 0x1p-2 .5}}",
       "{{print 0x1F 0o17 017 0b101 1_000 1e3 0x1p-2 .5}}"},
      {"strings", "{{print \"a\\n\\\"b\" `raw\\n`}}", "{{print \"a\\n\\\"b\" `raw\\n`}}"},
      {"variable chain", "{{$x := .}}{{$x.A.B}}", "{{$x := .}}{{$x.A.B}}"},
  };
  for (const ParseCase& c : cases) {
    std::string error;
    std::string got = ParseToText(c.input, error);
    // The error needs its own check: a failed parse returns an empty string, which is also the
    // text wanted by the "empty" case.
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Parse, BadInputsWithMessages) {
  // Several rows differ from a valid input by very little. {{$x +2}} passes two operands, while
  // {{$x+2}} is a bad character because no space ends the variable. 18446744073709551616 is 2^64,
  // one more than an unsigned 64-bit integer holds. With $x undeclared, {{with $x.Y := 4}} reports
  // the undefined variable; once $x exists, the same shape gets past that check and fails at ":="
  // instead.
  const ParseCase cases[] = {
      {"empty action", "{{}}", "template: t:1: missing value for command"},
      {"newline in empty action", "{{\n}}", "template: t:2: missing value for command"},
      {"unclosed action", "hello{{range", "template: t:1: unclosed action"},
      {"unclosed on line 2", "line1\n{{", "template: t:2: unclosed action"},
      {"unclosed after define", "line1\n{{define `x`}}line2\n{{", "template: t:3: unclosed action"},
      {"unclosed action started earlier", "line1\n{{\"x\"\n\"y\"\n",
       "template: t:4: unclosed action started at t:2"},
      {"unclosed with newlines", "{{\n\n\n\n\n", "template: t:6: unclosed action started at t:1"},
      {"unmatched end", "{{end}}", "template: t:1: unexpected {{end}}"},
      {"unmatched else", "{{else}}", "template: t:1: unexpected {{else}}"},
      {"else after if", "{{if .X}}hello{{end}}{{else}}", "template: t:1: unexpected {{else}}"},
      {"multiple else", "{{if .X}}1{{else}}2{{else}}3{{end}}",
       "template: t:1: expected end; found {{else}}"},
      {"missing end", "hello{{range .x}}", "template: t:1: unexpected EOF"},
      {"missing end after else", "hello{{range .x}}{{else}}", "template: t:1: unexpected EOF"},
      {"undefined function", "hello{{undefined}}",
       "template: t:1: function \"undefined\" not defined"},
      {"undefined function line", "line1\n{{\nx\n}}", "template: t:3: function \"x\" not defined"},
      {"undefined variable", "{{$x}}", "template: t:1: undefined variable \"$x\""},
      {"variable out of scope", "{{with $x := 4}}{{end}}{{$x}}",
       "template: t:1: undefined variable \"$x\""},
      {"template name variable", "{{template $v}}",
       "template: t:1: unexpected \"$v\" in template clause"},
      {"declare with field", "{{with $x.Y := 4}}{{end}}",
       "template: t:1: undefined variable \"$x\""},
      {"template name field", "{{template .X}}",
       "template: t:1: unexpected \".X\" in template clause"},
      {"comma", "{{printf 3, 4}}", "template: t:1: unexpected \",\" in operand"},
      {"multidecl outside range", "{{with $v, $u := 3}}{{end}}",
       "template: t:1: too many declarations in with"},
      {"too many decls in range", "{{range $u, $v, $w := 3}}{{end}}",
       "template: t:1: too many declarations in range"},
      {"dot after parentheses", "{{printf (printf .).}}",
       "template: t:1: unexpected <.> in operand"},
      {"adjacent args", "{{printf 3`x`}}", "template: t:1: unexpected \"`x`\" in operand"},
      {"extra end", "{{if .X}}a{{else if .Y}}b{{end}}{{end}}", "template: t:1: unexpected {{end}}"},
      {"break outside range", "{{range .}}{{end}} {{break}}",
       "template: t:1: {{break}} outside {{range}}"},
      {"continue outside range", "{{continue}}", "template: t:1: {{continue}} outside {{range}}"},
      {"break in a definition", "{{define `x`}}{{break}}{{end}}",
       "template: t:1: {{break}} outside {{range}}"},
      {"define inside a control", "{{range .}}{{define `x`}}{{end}}{{end}}",
       "template: t:1: unexpected <define> in command"},
      {"plus-equals", "{{$x := 0}}{{$x += 1}}", "template: t:1: illegal number syntax: \"+\""},
      {"bang", "{{$x := 0}}{{$x ! 2}}", "template: t:1: unexpected \"!\" in operand"},
      {"double declare", "{{range $x := $y := 3}}{{end}}",
       "template: t:1: undefined variable \"$y\""},
      {"adjacent sign", "{{$x:=.}}{{$x+2}}", "template: t:1: bad character U+002B '+'"},
      {"dot after integer", "{{1.E}}", "template: t:1: illegal number syntax: \"1.E\""},
      {"dot after boolean", "{{true.E}}", "template: t:1: unexpected . after term \"true\""},
      {"dot after char", "{{'a'.any}}", "template: t:1: unexpected . after term \"'a'\""},
      {"dot after string", "{{\"hello\".guys}}",
       "template: t:1: unexpected . after term \"\\\"hello\\\"\""},
      {"dot after dot", "{{..E}}", "template: t:1: unexpected . after term \".\""},
      {"dot after nil", "{{nil.E}}", "template: t:1: unexpected . after term \"nil\""},
      {"wrong pipeline dot", "{{12|.}}",
       "template: t:1: non executable command in pipeline stage 2"},
      {"wrong pipeline number", "{{.|12|printf}}",
       "template: t:1: non executable command in pipeline stage 2"},
      {"empty pipeline", "{{printf \"%d\" ( ) }}",
       "template: t:1: missing value for parenthesized pipeline"},
      {"unclosed comment", "{{/*}}", "template: t:1: unclosed comment"},
      {"unclosed comment newline", "{{/*\nhello\n}}", "template: t:1: unclosed comment"},
      {"comment before delimiter", "{{/* x */ .X}}",
       "template: t:1: comment ends before closing delimiter"},
      {"unclosed left paren", "{{.X (1 2 3}}", "template: t:1: unclosed left paren"},
      {"unexpected right paren", "{{.X 1 2 3 ) }}", "template: t:1: unexpected right paren"},
      {"paren at EOF", "{{(.X 1 2 3", "template: t:1: unclosed action"},
      {"bad identifier character", "{{a#}}", "template: t:1: bad character U+0023 '#'"},
      {"unterminated char", "{{'a}}", "template: t:1: unterminated character constant"},
      {"unterminated string", "{{\"a}}", "template: t:1: unterminated quoted string"},
      {"unterminated raw string", "{{`a}}", "template: t:1: unterminated raw quoted string"},
      {"bad number", "{{0xi}}", "template: t:1: illegal number syntax: \"0xi\""},
      {"bad number in lexer", "{{3k}}", "template: t:1: bad number syntax: \"3k\""},
      {"multiple definition", "{{define `a`}}a{{end}}{{define `a`}}b{{end}}",
       "template: t:1: template: multiple definition of template \"a\""},
      {"range EOF", "{{range .X}}", "template: t:1: unexpected EOF"},
      {"declaration not at start", "{{$x := 23}}{{with $x.y := 3}}{{$x 23}}{{end}}",
       "template: t:1: unexpected \":=\" in operand"},
      {"multidecl", "{{$a,$b,$c := 23}}", "template: t:1: too many declarations in command"},
      {"raw string across lines", "{{ $v := `\n` }} {{", "template: t:2: unclosed action"},
      {"range undefined var", "{{range $k}}{{end}}", "template: t:1: undefined variable \"$k\""},
      {"range missing value", "{{range $k,}}{{end}}", "template: t:1: missing value for range"},
      {"range missing value after decl", "{{range $k, $v := }}{{end}}",
       "template: t:1: missing value for range"},
      {"range not variable", "{{range $k, .}}{{end}}",
       "template: t:1: range can only initialize variables"},
      {"range number as variable", "{{range $k, 123 := .}}{{end}}",
       "template: t:1: range can only initialize variables"},
      {"unrecognized character", "{{.X \x01}}",
       "template: t:1: unrecognized character in action: U+0001"},
      {"integer overflow", "{{print 18446744073709551616}}",
       "template: t:1: integer overflow: \"18446744073709551616\""},
      {"bad string escape", "{{print \"\\q\"}}", "template: t:1: invalid syntax"},
      {"malformed char", "{{print 'ab'}}", "template: t:1: malformed character constant: 'ab'"},
      {"define without name", "{{define}}{{end}}",
       "template: t:1: unexpected \"}}\" in define clause"},
      {"expected :=", "{{$x := 1}}{{$x : 1}}", "template: t:1: expected :="},
  };
  for (const ParseCase& c : cases) {
    std::string error;
    // Only the message matters here. If an input were accepted by mistake, error would stay empty
    // and differ from the expected text, which is non-empty in all rows.
    ParseToText(c.input, error);
    EXPECT_EQ(error, c.want) << c.name;
  }
}

// Definitions and blocks found while parsing "page" become templates of the same set, reachable by
// their own names. Defining a name twice within one source is an error, as the table above shows,
// but a later Parse call on the same set may replace an earlier definition.
TEST(Parse, DefinitionsJoinTheSet) {
  tmpl::Set set("page");
  ASSERT_TRUE(set.Parse("{{define \"a\"}}A{{end}}body{{block \"b\" .}}B{{end}}"));
  ASSERT_NE(set.Lookup("a"), nullptr);
  ASSERT_NE(set.Lookup("b"), nullptr);
  EXPECT_EQ(set.Lookup("a")->root->String(), "A");
  EXPECT_EQ(set.Lookup("b")->root->String(), "B");
  // The define leaves nothing behind in the main body, while the block leaves a call at the place
  // where it stood.
  EXPECT_EQ(set.Lookup("page")->root->String(), "body{{template \"b\" .}}");
  // parse_name records the template whose source was being parsed, so for "a" it is "page" and not
  // the definition's own name.
  EXPECT_EQ(set.Lookup("a")->parse_name, "page");

  // A later parse overrides a block, and an empty body keeps the earlier main template.
  ASSERT_TRUE(set.Parse("{{define \"b\"}}override{{end}}  "));
  EXPECT_EQ(set.Lookup("b")->root->String(), "override");
  // Beyond the define, the second source holds only two spaces. That counts as an empty body, so
  // "page" keeps its tree, and its call to "b" now refers to the overriding definition.
  EXPECT_EQ(set.Lookup("page")->root->String(), "body{{template \"b\" .}}");
}

// Changes a copied tree and adds it under a new name, then prints both trees. If the copy shared
// nodes with the original, the edit to the first text node would show up in "page" as well.
TEST(Parse, TreeCopyIsDeepAndRenamable) {
  tmpl::Set set("page");
  ASSERT_TRUE(set.Parse("<p>{{if .X}}{{.Y | printf \"%s\"}}{{end}}</p>"));
  auto copy = set.Lookup("page")->Copy();
  // The new name has to be set before the tree is added, because the set is later asked for it as
  // "page$copy" while "page" must still find the original.
  copy->name = "page$copy";
  // The root holds three nodes: the text "<p>", the if control and the text "</p>". Index 0 is
  // therefore the opening tag, and only that part differs in the expected output.
  auto* text = copy->root->nodes[0]->As<tmpl::TextNode>();
  text->text = "<div>";
  // The copy is moved from here on, so later checks reach it through the set.
  set.AddTree(std::move(copy));
  EXPECT_EQ(set.Lookup("page")->root->String(), "<p>{{if .X}}{{.Y | printf \"%s\"}}{{end}}</p>");
  EXPECT_EQ(set.Lookup("page$copy")->root->String(),
            "<div>{{if .X}}{{.Y | printf \"%s\"}}{{end}}</p>");
}

// Extends an already parsed pipeline the way an escaping pass would: it builds a command, resolves
// its function through the set and appends it, so that {{.X}} becomes {{.X | esc}} without being
// parsed again.
TEST(Parse, EscaperCanAppendResolvedCommands) {
  tmpl::Set set("page");
  set.Funcs({{"esc", [](std::span<const tmpl::Value> args) -> errors::Result<tmpl::Value> {
                return tmpl::Value("[" + args.back().ToString() + "]");
              }}});
  ASSERT_TRUE(set.Parse("{{.X}}"));
  // Editing needs the mutable lookup, since the plain one is used for read-only access to a tree.
  tmpl::Tree* tree = set.LookupMutable("page");
  // The source is a single action, so it is the root's first node. Its position is reused for the
  // new nodes, which have no source text of their own.
  auto* action = tree->root->nodes[0]->As<tmpl::ActionNode>();
  auto cmd = std::make_unique<tmpl::CommandNode>(action->pos);
  // The identifier comes from the set so that its function is already resolved. Parsing is over by
  // now, and a node carrying just a name would have nothing attached to call.
  auto ident = set.NewIdentifier("esc", action->pos);
  // This has to be an assertion that stops the test, because the next line dereferences the
  // pointer.
  ASSERT_NE(ident, nullptr);
  EXPECT_NE(ident->func, nullptr);
  cmd->args.push_back(std::move(ident));
  // Commands run from left to right along the pipeline, so appending at the end makes esc receive
  // the result of everything before it.
  action->pipe->cmds.push_back(std::move(cmd));
  EXPECT_EQ(tree->root->String(), "{{.X | esc}}");
  EXPECT_EQ(set.NewIdentifier("nope", 0), nullptr);
  // A name the set does not know yields null. A built-in is tied to the shared table entry through
  // builtin, while the registered "esc" above was checked through func.
  EXPECT_EQ(set.NewIdentifier("printf", 0)->builtin, tmpl::FindBuiltin("printf"));
}

}  // namespace
