/*
 * Runs small templates against shared sample data and compares the text they write, or the message
 * they fail with. Most tests are tables handed to ExpectCases, which calls RunTemplate for each
 * row; that builds a fresh set, registers the helper functions, parses and executes, so no state
 * passes from one row to the next. The tests after them use Set directly, for functions that throw
 * or are replaced, for named templates and for threads. The last group covers functions that
 * append straight to the output, mostly running each template both without a plan and with one
 * built after parsing, and expecting the same text both ways.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pkg/tmpl/plan.hpp"
#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/template.hpp"
#include "tests/tmpl/fixture.hpp"

namespace {

using tmpl::List;
using tmpl::Map;
using tmpl::Value;

// Fails whatever it is given, so a template that succeeds with `(die)` among its arguments proves
// that the argument was not evaluated.
errors::Result<Value> Die(std::span<const Value>) {
  return errors::Fail("die was called");
}

// Functions registered for each table row. They must be in the set before Parse, which refuses a
// name it does not know.
tmpl::FuncMap TestFuncs() {
  return {
      {"die", Die},
      {"add",
       [](std::span<const Value> args) -> errors::Result<Value> {
         // With no arguments the sum stays 0; a piped value is simply the last argument, so `3 |
         // add 1` gives 4.
         int64_t sum = 0;
         for (const Value& a : args)
           sum += a.AsInt();
         return Value(sum);
       }},
      {"kind",
       [](std::span<const Value> args) -> errors::Result<Value> {
         // Tells three situations apart: no argument at all, a null argument, and a real value,
         // for which the type name is returned. A missing key and a literal nil both arrive as
         // "null".
         return Value(args.empty() ? "none" : args[0].IsNull() ? "null" : args[0].TypeName());
       }},
  };
}

// The dot that ExpectCases uses unless a test passes its own. Many expected texts depend on these
// exact values and on the map keys coming out in sorted order, so a change here can shift results
// in several tables.
Value Data() {
  Map m;
  m["True"] = true;
  m["I"] = 17;
  m["X"] = "x";
  m["S"] = "xyz";
  m["F"] = 1.5;
  m["FloatZero"] = 0.0;
  m["SI"] = Value(List{3, 4, 5});
  m["SIEmpty"] = Value(List{});
  m["SS"] = Value(List{"a", "b"});
  m["MSI"] = Value(Map{{"one", 1}, {"two", 2}, {"three", 3}});
  m["MSIone"] = Value(Map{{"one", 1}});
  m["MSIEmpty"] = Value(Map{});
  m["SMSI"] = Value(List{Value(Map{{"one", 1}, {"two", 2}}), Value(Map{{"eleven", 11}})});
  m["U"] = Value(Map{{"V", "v"}});
  // A key that is present but holds null. `.Missing` has no key at all, and the two behave
  // differently: `.Missing.X.Y` prints <no value>, while `.NilVal.X` is an error.
  m["NilVal"] = Value();
  m["ListOfNil"] = Value(List{Value()});
  // A string kind with its own type name, template.HTML. It equals a plain string of the same
  // text, yet printf refuses it as a format.
  m["HTML"] = Value::HTML("<b>bold</b>");
  m["Rec"] = Value::FromRecord(rec::SampleOuter());
  // A null pointer that still knows its record type. Unlike NilVal it prints as <nil>, and its
  // errors can name the type, as in "nil pointer evaluating *rec.Outer.Title".
  m["NilRec"] = Value::FromRecord(std::shared_ptr<rec::Outer>());
  // A function held as a value in the data, reached through the `call` builtin. It reports how
  // many arguments arrived, so `2 | call .Fn 1` shows that the piped value is counted: fn(2).
  m["Fn"] = Value(tmpl::Function([](std::span<const Value> args) -> errors::Result<Value> {
    return Value("fn(" + std::to_string(args.size()) + ")");
  }));
  // The same failure reached through a value instead of a registered name, so the error names
  // `call` and not `die`.
  m["FailFn"] = Value(tmpl::Function(Die));
  m["Quote"] = "It'd be nice.";
  m["XSS"] = "<script>alert(\"XSS\");</script>";
  return Value(std::move(m));
}

struct ExecCase {
  const char* name;
  const char* input;
  const char* want;  // the output, or the error message when `fails`
  // Defaults to false so that rows expecting success can leave it out.
  bool fails = false;
};

// Parses and runs one template in a new set and returns its output, or the error message with
// `failed` set. Output written before a failure is not returned. `failed` is written on every
// path, so callers need not reset it between calls.
std::string RunTemplate(const char* input, const Value& data, bool& failed,
                        tmpl::MissingKey missing = tmpl::MissingKey::kDefault) {
  tmpl::Set set("t");
  set.Funcs(TestFuncs()).Option(missing);
  auto parsed = set.Parse(input);
  if (!parsed) {
    failed = true;
    // The prefix keeps a parse error from matching a row that expects a failure during execution.
    return "parse: " + parsed.error().message;
  }
  std::string out;
  auto done = set.Execute(out, data);
  failed = !done;
  return done ? out : done.error().message;
}

// Checks every row even after a mismatch, since each check is an EXPECT and prints the row's name.
// The default data is built anew for each call, and all rows of that call share it unchanged.
void ExpectCases(const std::vector<ExecCase>& cases, const Value& data = Data()) {
  for (const ExecCase& c : cases) {
    bool failed = false;
    std::string got = RunTemplate(c.input, data, failed);
    EXPECT_EQ(failed, c.fails) << c.name << ": " << got;
    if (c.fails) {
      // Messages are checked without their location prefix, which one test checks in full.
      std::string_view message = got;
      // For `template: t:1:2: executing "t" at <.I.X>: can't evaluate ...` the first ">: " closes
      // the quoted expression, and skipping its three characters leaves only the reason. A message
      // without that mark is compared whole.
      size_t at = message.find(">: ");
      if (at != std::string_view::npos) message.remove_prefix(at + 3);
      EXPECT_EQ(message, c.want) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

// Shows how a variable's scope decides what an assignment changes: `=` reaches the nearest
// variable of that name, and `:=` makes a new one that ends with its block. In the shadowing row
// the 3 goes to the inner $x, and the outer one still prints 1.
TEST(Exec, FieldsVariablesAndLiterals) {
  // Number literals are printed by value and not as written: 017 and 0o17 give 15, 0b11 gives 3,
  // 1e1 gives 10 and 'a' gives 97. 9223372036854775808 is one more than the largest signed 64-bit
  // integer and so overflows. A lone `nil` is refused as a command, while a null found in the data
  // prints as <no value>.
  ExpectCases({
      {"empty", "", ""},
      {"text", "some text", "some text"},
      {"field", "-{{.X}}-", "-x-"},
      {"nested map", "{{.U.V}}", "v"},
      {"map key", "{{.MSI.one}}", "1"},
      {"missing key", "{{.MSI.NO}}", "<no value>"},
      {"field of missing", "{{.Missing.X.Y}}", "<no value>"},
      {"nil value", "{{.NilVal}}", "<no value>"},
      {"map with args", "{{.MSI.one 1}}", "one is not a method but has arguments", true},
      {"$", "{{$.I}}", "17"},
      {"$ nested", "{{$.U.V}}", "v"},
      {"declare", "{{$x := $.U.V}}{{$x}}", "v"},
      {"assign", "{{$x := 2}}{{$x = 3}}{{$x}}", "3"},
      {"nested assign", "{{$x := 2}}{{if true}}{{$x = 3}}{{end}}{{$x}}", "3"},
      {"inner declaration shadows",
       "{{$x := 1}}{{if true}}{{$x := 2}}{{if true}}{{$x = 3}}{{end}}{{end}}{{$x}}", "1"},
      {"declaration prints nothing", "{{$x := 5}}", ""},
      {"variable chain", "{{$x := .}}{{$x.U.V}}", "v"},
      {"parenthesized field", "{{(.U).V}}", "v"},
      {"true", "{{true}}", "true"},
      {"false", "{{false}}", "false"},
      {"nil command", "{{nil}}", "nil is not a command", true},
      {"int literal", "{{17}}", "17"},
      {"float literal", "{{1.5}}", "1.5"},
      {"exponent literal", "{{1e1}}", "10"},
      {"big float literal", "{{1e25}}", "1e+25"},
      {"hex literal", "{{0x1E}}", "30"},
      {"octal literals", "{{017}} {{0o17}} {{0b11}} {{1_000}}", "15 15 3 1000"},
      {"rune literal", "{{'a'}}", "97"},
      {"negative", "{{-3}}", "-3"},
      {"string literal", "{{\"a\\tb\"}}", "a\tb"},
      {"raw string", "{{`a\\tb`}}", "a\\tb"},
      {"uint overflow", "{{9223372036854775808}}", "9223372036854775808 overflows int", true},
      {"argument to non-function", "{{$x := 1}}{{$x 2}}", "can't give argument to non-function $x",
       true},
      {"argument to dot", "{{. 2}}", "can't give argument to non-function .", true},
      {"nil in parentheses", "{{(nil).X}}", "nil is not a command", true},
      {"field of nil", "{{.NilVal.X}}", "nil pointer evaluating interface {}.X", true},
      {"field of int", "{{.I.X}}", "can't evaluate field X in type int", true},
      {"field of list", "{{.SI.X}}", "can't evaluate field X in type []interface {}", true},
      {"trim markers", "a  {{- .X -}}  b", "axb"},
      {"comment", "a{{/* c */}}b", "ab"},
      {"dot in range of nils", "{{range .ListOfNil}}[{{.}}]{{end}}", "[<no value>]"},
      {"field of nil element", "{{range .ListOfNil}}{{.X}}{{end}}",
       "nil pointer evaluating interface {}.X", true},
      {"function value printed", "{{.Fn}}",
       "can't print {{.Fn}} of type func([]interface {}) (interface {}, error)", true},
  });
}

// Record fields are looked up by name like map keys, but an unknown one is an error, not a missing
// value. On a null pointer the field name is checked first: `.NilRec.Nope` complains of the field
// and only `.NilRec.Title` of the pointer. An action prints the record a pointer leads to, whereas
// printf with %+v shows the & and the field names.
TEST(Exec, Records) {
  ExpectCases({
      {"field", "{{.Rec.Title}}", "Hello"},
      {"int field", "{{.Rec.Id}}", "7"},
      {"list field", "{{.Rec.Tags}}", "[a b]"},
      {"nested record", "{{.Rec.In.Name}}", "in"},
      {"value field", "{{.Rec.Any.k}}", "v"},
      {"with record", "{{with .Rec}}{{.Id}}-{{.On}}-{{.Ratio}}{{end}}", "7-true-0.5"},
      {"range record list", "{{range .Rec.Tags}}<{{.}}>{{end}}", "<a><b>"},
      {"print pointer shows the record", "{{.Rec.In}}", "{in 2}"},
      {"print record pointer", "{{.Rec}}", "{7 Hello [a b] {in 2} <nil> map[k:v] true 0.5}"},
      {"printf record pointer", "{{printf \"%v\" .Rec.In}}", "{in 2}"},
      {"printf pointer", "{{printf \"%+v\" .Rec}}",
       "&{Id:7 Title:Hello Tags:[a b] In:{Name:in Count:2} Ptr:<nil> Any:map[k:v] On:true "
       "Ratio:0.5}"},
      {"unknown field", "{{.Rec.Nope}}", "can't evaluate field Nope in type *rec.Outer", true},
      {"unknown nested field", "{{.Rec.In.Nope}}", "can't evaluate field Nope in type rec.Inner",
       true},
      {"nil pointer field", "{{.NilRec.Title}}", "nil pointer evaluating *rec.Outer.Title", true},
      {"nil pointer unknown field", "{{.NilRec.Nope}}",
       "can't evaluate field Nope in type *rec.Outer", true},
      {"nil pointer field inside", "{{.Rec.Ptr.Name}}", "nil pointer evaluating *rec.Inner.Name",
       true},
      {"nil pointer prints", "{{.NilRec}}", "<nil>"},
      {"nil pointer is false", "{{if .NilRec}}yes{{else}}no{{end}}", "no"},
      {"field with arguments", "{{.Rec.Title 1}}",
       "Title has arguments but cannot be invoked as function", true},
  });
}

// Zero numbers, empty strings, lists and maps, missing keys and null pointers count as false; a
// record that exists counts as true. `with` moves the dot only in its body. A variable declared in
// the condition lives until the matching end, so `{{with $x := .I}}` inside `{{if $x := true}}`
// prints 17 and the outer $x is true again afterwards.
TEST(Exec, IfWithAndTruth) {
  ExpectCases({
      {"if true", "{{if true}}TRUE{{end}}", "TRUE"},
      {"if false", "{{if false}}TRUE{{else}}FALSE{{end}}", "FALSE"},
      {"if nil", "{{if nil}}TRUE{{end}}", "nil is not a command", true},
      {"if 1", "{{if 1}}NON-ZERO{{else}}ZERO{{end}}", "NON-ZERO"},
      {"if 0", "{{if 0}}NON-ZERO{{else}}ZERO{{end}}", "ZERO"},
      {"if 1.5", "{{if 1.5}}NON-ZERO{{else}}ZERO{{end}}", "NON-ZERO"},
      {"if 0.0", "{{if .FloatZero}}NON-ZERO{{else}}ZERO{{end}}", "ZERO"},
      {"if empty string", "{{if ``}}NON-EMPTY{{else}}EMPTY{{end}}", "EMPTY"},
      {"if string", "{{if `notempty`}}NON-EMPTY{{else}}EMPTY{{end}}", "NON-EMPTY"},
      {"if empty list", "{{if .SIEmpty}}NON-EMPTY{{else}}EMPTY{{end}}", "EMPTY"},
      {"if list", "{{if .SI}}NON-EMPTY{{else}}EMPTY{{end}}", "NON-EMPTY"},
      {"if empty map", "{{if .MSIEmpty}}NON-EMPTY{{else}}EMPTY{{end}}", "EMPTY"},
      {"if map", "{{if .MSI}}NON-EMPTY{{else}}EMPTY{{end}}", "NON-EMPTY"},
      {"if missing", "{{if .MSI.none}}NON-ZERO{{else}}ZERO{{end}}", "ZERO"},
      {"if record", "{{if .Rec}}yes{{end}}", "yes"},
      {"if $x with $y", "{{if $x := true}}{{with $y := .I}}{{$x}},{{$y}}{{end}}{{end}}", "true,17"},
      {"if $x with $x", "{{if $x := true}}{{with $x := .I}}{{$x}},{{end}}{{$x}}{{end}}", "17,true"},
      {"else if", "{{if false}}FALSE{{else if true}}TRUE{{end}}", "TRUE"},
      {"else if chain", "{{if eq 1 3}}1{{else if eq 2 3}}2{{else if eq 3 3}}3{{end}}", "3"},
      {"if variable out of scope after end", "{{if $x := 1}}{{end}}{{$y := 2}}{{$y}}", "2"},
      {"with true", "{{with true}}{{.}}{{end}}", "true"},
      {"with false", "{{with false}}{{.}}{{else}}FALSE{{end}}", "FALSE"},
      {"with 1", "{{with 1}}{{.}}{{else}}ZERO{{end}}", "1"},
      {"with 0", "{{with 0}}{{.}}{{else}}ZERO{{end}}", "ZERO"},
      {"with missing", "{{with .Missing}}{{.}}{{else}}NONE{{end}}", "NONE"},
      {"with $x", "{{with $x := .I}}{{$x}}{{end}}", "17"},
      {"with $x root", "{{with $x := $}}{{$x.U.V}}{{end}}", "v"},
      {"with declares inside", "{{with $x := $}}{{$y := $.U.V}}{{$y}}{{end}}", "v"},
      {"else with", "{{with 0}}{{.}}{{else with true}}{{.}}{{end}}", "true"},
      {"else with chain",
       "{{with 0}}{{.}}{{else with false}}{{.}}{{else with `notempty`}}{{.}}{{end}}", "notempty"},
  });
}

// A single variable receives the element; two receive the index or key and the element. Variables
// assigned with `=` keep their last values after the loop: over 3, 4, 5 they end as index 2 and
// element 5, printed as "25".
TEST(Exec, Range) {
  // The else branch runs only when there was nothing to iterate over, so leaving by break does not
  // trigger it. Maps are walked in key order, which for one, two and three means one, three, two
  // and the values 1, 3, 2. An integer n counts from 0 to n-1 and allows just one variable; zero
  // and negative numbers run no iteration.
  ExpectCases({
      {"list", "{{range .SI}}-{{.}}-{{end}}", "-3--4--5-"},
      {"empty list", "{{range .SIEmpty}}-{{.}}-{{end}}", ""},
      {"list with else", "{{range .SI}}-{{.}}-{{else}}EMPTY{{end}}", "-3--4--5-"},
      {"empty with else", "{{range .SIEmpty}}-{{.}}-{{else}}EMPTY{{end}}", "EMPTY"},
      {"break", "{{range .SI}}-{{.}}-{{break}}NOTREACHED{{else}}EMPTY{{end}}", "-3-"},
      {"break in if", "{{range .SI}}{{if eq . 4}}{{break}}{{end}}{{.}}{{end}}", "3"},
      {"continue", "{{range .SI}}-{{.}}-{{continue}}NOTREACHED{{else}}EMPTY{{end}}", "-3--4--5-"},
      {"continue in with", "{{range .SI}}{{with eq . 4}}{{continue}}{{end}}{{.}}{{end}}", "35"},
      {"break inner loop only", "{{range .SS}}{{.}}{{range $.SI}}{{.}}{{break}}{{end}}{{end}}",
       "a3b3"},
      {"one variable", "{{range $x := .SI}}<{{$x}}>{{end}}", "<3><4><5>"},
      {"two variables", "{{range $x, $y := .SI}}<{{$x}}={{$y}}>{{end}}", "<0=3><1=4><2=5>"},
      {"variables assigned", "{{$i := 0}}{{$e := 0}}{{range $i, $e = .SI}}{{end}}{{$i}}{{$e}}",
       "25"},
      {"one variable assigned", "{{$x := 0}}{{range $x = .SI}}{{$x}}{{end}}{{$x}}", "3455"},
      {"map in key order", "{{range .MSI}}-{{.}}-{{end}}", "-1--3--2-"},
      {"map keys", "{{range $k, $v := .MSI}}{{$k}}={{$v}};{{end}}", "one=1;three=3;two=2;"},
      {"map one variable", "{{range $x := .MSIone}}<{{$x}}>{{end}}", "<1>"},
      {"empty map else", "{{range .MSIEmpty}}-{{.}}-{{else}}EMPTY{{end}}", "EMPTY"},
      {"missing", "{{range .Missing}}-{{.}}-{{else}}EMPTY{{end}}", "EMPTY"},
      {"nil", "{{range .NilVal}}-{{.}}-{{end}}", ""},
      {"integer", "{{range 5}}{{.}} {{end}}", "0 1 2 3 4 "},
      {"integer variable", "{{range $v := 3}}{{$v}}{{end}}", "012"},
      {"zero with else", "{{range 0}}x{{else}}none{{end}}", "none"},
      {"negative", "{{range -2}}x{{end}}", ""},
      {"integer two variables", "{{range $i, $v := 3}}{{end}}",
       "can't use 3 to iterate over more than one variable", true},
      {"float", "{{range 1.5}}{{end}}", "range can't iterate over 1.5", true},
      {"string", "{{range .X}}{{end}}", "range can't iterate over x", true},
      {"declare in body", "{{range $x := .SI}}<{{$foo := $x}}{{$x}}>{{end}}", "<3><4><5>"},
      {"dollar inside", "{{range .SI}}{{$.X}}{{end}}", "xxx"},
      {"nested maps", "{{range .SMSI}}{{range $k, $v := .}}{{$k}}{{$v}}{{end}};{{end}}",
       "one1two2;eleven11;"},
  });
}

// A called template starts with `$` and dot set to the argument and sees none of the caller's
// variables. The recursive row prints the length and passes on the list without its first element:
// 3, then 2, then 1, until the empty list is false and the recursion stops. Without such an end
// the depth limit turns the recursion into an error.
TEST(Exec, TemplatesAndBlocks) {
  ExpectCases({
      {"call", "{{define \"x\"}}[{{.}}]{{end}}{{template \"x\" .I}}", "[17]"},
      {"call without data", "{{define \"x\"}}[{{.}}]{{end}}{{template \"x\"}}", "[<no value>]"},
      {"variables not inherited", "{{define \"x\"}}{{$}}{{end}}{{$x := 1}}{{template \"x\" 2}}",
       "2"},
      {"pipeline data", "{{define \"x\"}}{{.V}}{{end}}{{template \"x\" .U}}", "v"},
      {"not defined", "{{template \"y\"}}", "template \"y\" not defined", true},
      {"block", "{{block \"b\" .X}}<{{.}}>{{end}}", "<x>"},
      {"block then define", "{{block \"b\" .}}default{{end}}", "default"},
      {"recursion",
       "{{define \"r\"}}{{if .}}{{len .}}{{template \"r\" (slice . 1)}}{{end}}{{end}}"
       "{{template \"r\" .SI}}",
       "321"},
      {"endless recursion", "{{define \"r\"}}{{template \"r\"}}{{end}}{{template \"r\"}}",
       "exceeded maximum template depth (2000)", true},
  });
}

// A piped value becomes the last argument: `(print 1 2) | print 3` calls print with 3 and "1 2"
// and gives "31 2". `and` and `or` return the argument that decided the result, not a boolean, and
// evaluate no argument after it; the rows with `(die)` show on which side of the decision the
// evaluation stops.
TEST(Exec, Builtins) {
  // print puts a space between two operands only if neither is a string: `1 2 3`, but `1a2`.
  // Strings are measured and indexed in bytes, so "héllo" has length 6 and index 1 of "abc" is 98.
  // A slice end may equal the length, which gives an empty list, but not exceed it; the third
  // slice index must not lie below the second and is refused for strings. Slicing a trusted string
  // keeps its type.
  ExpectCases({
      {"print", "{{print \"hello, print\"}}", "hello, print"},
      {"print numbers", "{{print 1 2 3}}", "1 2 3"},
      {"print mixed", "{{print 1 \"a\" 2}}", "1a2"},
      {"print nil", "{{print nil}}", "<nil>"},
      {"print missing", "{{print .Missing}}", "<nil>"},
      {"parenthesized print", "{{(print 1 2) | print 3}}", "31 2"},
      {"println", "{{println 1 2 3}}", "1 2 3\n"},
      // More arguments than the executor keeps inline, with strings that own heap memory.
      {"print many", "{{\"a long string argument number nine\" | print 1 2 3 4 5 6 7 .X}}",
       "1 2 3 4 5 6 7xa long string argument number nine"},
      {"printf int", "{{printf \"%04x\" 127}}", "007f"},
      {"printf float", "{{printf \"%g\" 3.5}}", "3.5"},
      {"printf string", "{{printf \"%s\" \"hello\"}}", "hello"},
      {"printf field", "{{printf \"%s\" .U.V}}", "v"},
      {"printf dot", "{{with .I}}{{printf \"%d\" .}}{{end}}", "17"},
      {"printf var", "{{with $x := .I}}{{printf \"%d\" $x}}{{end}}", "17"},
      {"printf piped", "{{.X | printf \"%s!\"}}", "x!"},
      {"printf format piped", "{{\"%d\" | printf}}", "%!d(MISSING)"},
      {"printf lots", "{{printf \"%d %s %g %q %v\" 127 \"hello\" 1.5 .X .SI}}",
       "127 hello 1.5 \"x\" [3 4 5]"},
      {"printf bad verb", "{{printf \"%d\" .X}}", "%!d(string=x)"},
      {"printf format not string", "{{printf 1}}", "expected string; found 1", true},
      {"printf format of other type", "{{printf .I}}",
       "wrong type for value; expected string; got int", true},
      {"printf trusted format", "{{printf .HTML}}",
       "wrong type for value; expected string; got template.HTML", true},
      {"printf nil format", "{{printf nil}}", "cannot assign nil to string", true},
      {"printf missing format", "{{printf .Missing}}", "invalid value; expected string", true},
      {"printf no args", "{{printf}}", "wrong number of args for printf: want at least 1 got 0",
       true},
      {"html", "{{html .XSS}}", "&lt;script&gt;alert(&#34;XSS&#34;);&lt;/script&gt;"},
      {"html pipeline", "{{.XSS | html}}", "&lt;script&gt;alert(&#34;XSS&#34;);&lt;/script&gt;"},
      {"html quote and nul", "{{html \"'&\\x00\"}}", "&#39;&amp;\xEF\xBF\xBD"},
      {"html nil", "{{html .NilVal}}", "&lt;no value&gt;"},
      {"html several", "{{html 1 \"<\" 2}}", "1&lt;2"},
      {"js", "{{js .Quote}}", "It\\'d be nice."},
      {"js specials", "{{js \"<a href='x'>&=\\\"\\\\\\n\"}}",
       "\\u003Ca href\\u003D\\'x\\'\\u003E\\u0026\\u003D\\\"\\\\\\u000A"},
      {"js unicode", "{{js \"é\\u2028\"}}", "é\\u2028"},
      {"js invalid byte", "{{js \"a\\xff.\"}}", "a\xff."},
      {"urlquery", "{{\"http://www.example.org/\" | urlquery}}", "http%3A%2F%2Fwww.example.org%2F"},
      {"urlquery space", "{{urlquery \"a b&c=d~\"}}", "a+b%26c%3Dd~"},
      {"not", "{{not true}} {{not false}} {{not 0}} {{not .SI}}", "false true true false"},
      {"not arity", "{{not 1 2}}", "wrong number of args for not: want 1 got 2", true},
      {"and", "{{and false 0}} {{and 1 0}} {{and 0 true}} {{and 1 1}}", "false 0 0 1"},
      {"or", "{{or 0 0}} {{or 1 0}} {{or 0 true}} {{or 1 1}}", "0 1 true 1"},
      {"or short-circuit", "{{or 0 1 (die)}}", "1"},
      {"and short-circuit", "{{and 1 0 (die)}}", "0"},
      {"or evaluates to the end", "{{or 0 0 (die)}}", "error calling die: die was called", true},
      {"and evaluates to the end", "{{and 1 1 (die)}}", "error calling die: die was called", true},
      {"and pipe true", "{{1 | and 1}}", "1"},
      {"and pipe false", "{{0 | and 1}}", "0"},
      {"or pipe true", "{{1 | or 0}}", "1"},
      {"or pipe false", "{{0 | or 0}}", "0"},
      {"and missing", "{{and 1 .Unknown}}", "<no value>"},
      {"or missing", "{{or 0 .Unknown}}", "<no value>"},
      {"and no args", "{{and}}", "wrong number of args for and: want at least 1 got 0", true},
      {"boolean if", "{{if and true 1 `hi`}}TRUE{{else}}FALSE{{end}}", "TRUE"},
      {"boolean if not", "{{if and true 1 `hi` | not}}TRUE{{else}}FALSE{{end}}", "FALSE"},
      {"index list", "{{index .SI 1}}", "4"},
      {"index map", "{{index .MSI `two`}}", "2"},
      {"index map absent key", "{{index .MSI `XXX`}}", "<no value>"},
      {"index nested", "{{index .SMSI 1 `eleven`}}", "11"},
      {"index string", "{{index \"abc\" 1}}", "98"},
      {"index nothing", "{{index .SI}}", "[3 4 5]"},
      {"index of nil", "{{index nil 1}}", "error calling index: index of untyped nil", true},
      {"index out of range", "{{index .SI 3}}", "error calling index: index out of range: 3", true},
      {"index negative", "{{index .SI -1}}", "error calling index: index out of range: -1", true},
      {"index with string", "{{index .SI `a`}}",
       "error calling index: cannot index slice/array with type string", true},
      {"index with nil", "{{index .SI nil}}",
       "error calling index: cannot index slice/array with nil", true},
      {"index map with int", "{{index .MSI 1}}",
       "error calling index: value has type int; should be string", true},
      {"index int", "{{index 5 1}}", "error calling index: can't index item of type int", true},
      {"index record", "{{index .Rec 1}}",
       "error calling index: can't index item of type rec.Outer", true},
      {"index nil record", "{{index .NilRec 1}}", "error calling index: index of nil pointer",
       true},
      {"slice all", "{{slice .SI}}", "[3 4 5]"},
      {"slice from", "{{slice .SI 1}}", "[4 5]"},
      {"slice range", "{{slice .SI 1 2}}", "[4]"},
      {"slice three", "{{slice .SI 1 2 3}}", "[4]"},
      {"slice to end", "{{slice .SI 3}}", "[]"},
      {"slice negative", "{{slice .SI -1}}", "error calling slice: index out of range: -1", true},
      {"slice beyond", "{{slice .SI 1 4}}", "error calling slice: index out of range: 4", true},
      {"slice reversed", "{{slice .SI 2 1}}", "error calling slice: invalid slice index: 2 > 1",
       true},
      {"slice three reversed", "{{slice .SI 1 3 2}}",
       "error calling slice: invalid slice index: 3 > 2", true},
      {"slice too many", "{{slice .SI 1 2 3 4}}", "error calling slice: too many slice indexes: 4",
       true},
      {"slice string", "{{slice .S}} {{slice .S 0 1}} {{slice .S 1}} {{slice .S 1 2}}",
       "xyz x yz y"},
      {"slice string three", "{{slice .S 1 2 3}}",
       "error calling slice: cannot 3-index slice a string", true},
      {"slice trusted keeps kind", "{{slice .HTML 0 3 | kind}}", "template.HTML"},
      {"slice int", "{{slice 3}}", "error calling slice: can't slice item of type int", true},
      {"slice nil", "{{slice nil}}", "error calling slice: slice of untyped nil", true},
      {"len list", "{{len .SI}}", "3"},
      {"len map", "{{len .MSI}}", "3"},
      {"len string", "{{len \"héllo\"}}", "6"},
      {"len int", "{{len 3}}", "error calling len: len of type int", true},
      {"len nil", "{{len .NilVal}}", "error calling len: len of nil pointer", true},
      {"len nil record", "{{len .NilRec}}", "error calling len: len of nil pointer", true},
      {"len record", "{{len .Rec}}", "error calling len: len of type rec.Outer", true},
      {"len arity", "{{len}}", "wrong number of args for len: want 1 got 0", true},
      {"call", "{{call .Fn 1 2}}", "fn(2)"},
      {"call piped", "{{2 | call .Fn 1}}", "fn(2)"},
      {"call failure", "{{call .FailFn}}", "error calling call: die was called", true},
      {"call non-function", "{{call .I}}", "error calling call: non-function .I of type int", true},
      {"call nil", "{{call .NilVal}}", "error calling call: call of nil", true},
      {"call no args", "{{call}}", "wrong number of args for call: want at least 1 got 0", true},
      {"user function", "{{add 1 2 3}}", "6"},
      {"user function piped", "{{3 | add 1}}", "4"},
      {"user function receives null", "{{kind .Missing}} {{kind nil}} {{kind}}", "null null none"},
      {"user function failure", "{{die}}", "error calling die: die was called", true},
      {"identifier as argument", "{{add (add 1) 2}}", "3"},
  });
}

// `eq` compares its first argument with each of the others and is true when one of them matches,
// so `eq 3 4 5 6 3` holds. Piping appends here too: `2 | lt 1` asks whether 1 is less than 2.
TEST(Exec, Comparisons) {
  // Integers and floats are not converted to each other, so `eq 1 1.0` is an error, while a rune
  // is an integer and equals 97. A missing or null value may be tested with eq, but it has no
  // order, and lt refuses it. Lists can be neither compared nor ordered.
  ExpectCases({
      {"eq ints", "{{eq 1 1}} {{eq 1 2}}", "true false"},
      {"eq floats", "{{eq 1.5 1.5}} {{eq 1.5 2.5}}", "true false"},
      {"eq strings", "{{eq \"a\" \"a\"}} {{eq .X \"y\"}}", "true false"},
      {"eq trusted and plain", "{{eq .HTML \"<b>bold</b>\"}}", "true"},
      {"eq bools", "{{eq true true}} {{eq true false}}", "true false"},
      {"eq runes", "{{eq 'a' 97}}", "true"},
      {"eq several", "{{eq 3 4 5 6 3}} {{eq 3 4 5 6 7}}", "true false"},
      {"eq missing against value", "{{eq .Missing 1}}", "false"},
      {"eq nil against nil", "{{eq .NilVal .Missing}}", "true"},
      {"eq record pointers", "{{eq .Rec .Rec}} {{eq .Rec .NilRec}}", "true false"},
      {"eq int float", "{{eq 1 1.0}}", "error calling eq: incompatible types for comparison", true},
      {"eq int string", "{{eq 1 \"1\"}}", "error calling eq: incompatible types for comparison",
       true},
      {"eq lists", "{{eq .SI .SI}}",
       "error calling eq: non-comparable type [3 4 5]: []interface {}", true},
      {"eq one arg", "{{eq 1}}", "error calling eq: missing argument for comparison", true},
      {"eq no args", "{{eq}}", "wrong number of args for eq: want at least 1 got 0", true},
      {"ne", "{{ne 1 2}} {{ne 1 1}} {{ne \"a\" \"b\"}}", "true false true"},
      {"ne arity", "{{ne 1}}", "wrong number of args for ne: want 2 got 1", true},
      {"lt", "{{lt 1 2}} {{lt 2 1}} {{lt 1.5 2.5}} {{lt \"a\" \"b\"}}", "true false true true"},
      {"le", "{{le 1 2}} {{le 2 2}} {{le 3 2}}", "true true false"},
      {"gt", "{{gt 2 1}} {{gt 1 1}}", "true false"},
      {"ge", "{{ge 2 2}} {{ge 1 2}}", "true false"},
      {"lt mixed", "{{lt 1 1.5}}", "error calling lt: incompatible types for comparison", true},
      {"lt bools", "{{lt true false}}", "error calling lt: invalid type for comparison", true},
      {"lt lists", "{{lt .SI .SI}}", "error calling lt: invalid type for comparison", true},
      {"lt missing", "{{lt .Missing 1}}", "error calling lt: invalid type for comparison", true},
      {"comparison piped", "{{2 | lt 1}}", "true"},
  });
}

// Checks the location prefix that ExpectCases strips off. Lines count from 1 and columns from 0:
// in `{{.Rec.Nope}}` the second dot is at column 6. The name after "executing" is that of the
// template running at the time, so the failure inside `inner` names it and not t. A long
// expression is shortened with dots, but the reason still gives the full field name.
TEST(Exec, ErrorsNameTemplateLineAndColumn) {
  struct Case {
    const char* input;
    const char* want;
  };
  // A field chain is placed at its second field, where the parser starts the chain.
  const Case cases[] = {
      {"a\n{{.Rec.Nope}}",
       "template: t:2:6: executing \"t\" at <.Rec.Nope>: can't evaluate field Nope in type "
       "*rec.Outer"},
      {"line1\nline2\nxx {{printf \"%d\" 1 | die}}",
       "template: t:3:21: executing \"t\" at <die>: error calling die: die was called"},
      {"{{.Rec.Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}}",
       "template: t:1:6: executing \"t\" at <.Rec.Aaaaaaaaaaaaaaa...>: can't evaluate field "
       "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa in type *rec.Outer"},
      {"{{define \"inner\"}}\n {{.I.X}}{{end}}{{template \"inner\" .}}",
       "template: t:2:5: executing \"inner\" at <.I.X>: can't evaluate field X in type int"},
      {"{{.Fn}}",
       "template: t:1:2: executing \"t\" at <{{.Fn}}>: can't print {{.Fn}} of type "
       "func([]interface "
       "{}) (interface {}, error)"},
  };
  for (const Case& c : cases) {
    bool failed = false;
    // Compares the entire message, so a change in wording, position or shortening shows up here.
    EXPECT_EQ(RunTemplate(c.input, Data(), failed), c.want);
    EXPECT_TRUE(failed);
  }
}

// The option decides what an absent key does when an action prints it. kEmpty also blanks a null
// that is present, but not an argument: print still receives the null and writes <nil>. kError
// leaves keys that exist alone.
TEST(Exec, MissingKeyOptions) {
  struct Case {
    tmpl::MissingKey option;
    const char* input;
    const char* want;
    bool fails;
  };
  const Case cases[] = {
      {tmpl::MissingKey::kDefault, "[{{.Missing}}]", "[<no value>]", false},
      {tmpl::MissingKey::kZero, "[{{.Missing}}]", "[<no value>]", false},
      {tmpl::MissingKey::kEmpty, "[{{.Missing}}]", "[]", false},
      {tmpl::MissingKey::kEmpty, "[{{.MSI.none}}{{.NilVal}}]", "[]", false},
      {tmpl::MissingKey::kEmpty, "[{{print .Missing}}]", "[<nil>]", false},
      {tmpl::MissingKey::kError, "{{.Missing}}",
       "template: t:1:2: executing \"t\" at <.Missing>: map has no entry for key \"Missing\"",
       true},
      {tmpl::MissingKey::kError, "{{.X}}", "x", false},
  };
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(RunTemplate(c.input, Data(), failed, c.option), c.want) << c.input;
    EXPECT_EQ(failed, c.fails) << c.input;
  }
}

// A null held in the data (a JSON null, a map entry set to nothing) prints as Go's
// text/template prints a nil interface{}: an action's own value is unwrapped to "no value"
// (Go's "empty nil" and "html untyped nil" cases), while fmt, given the value as an argument
// or inside a list or map, prints <nil>. A present null is no missing key.
TEST(Exec, UntypedNilInTheData) {
  // Null stands at three depths: directly under a key, inside a list, and inside a nested map. The
  // list's second element is an ordinary 1, to show that only the null is treated specially.
  Map m;
  m["X"] = Value();
  m["L"] = Value(List{Value(), 1});
  m["M"] = Value(Map{{"Y", Value()}});
  const Value data(std::move(m));
  ExpectCases(
      {
          {"the action's value", "{{.X}}", "<no value>"},
          {"in a nested map", "{{.M.Y}}", "<no value>"},
          {"as dot in a range", "{{range .L}}({{.}}){{end}}", "(<no value>)(1)"},
          {"as a range's element variable", "{{range $k, $v := .M}}{{$k}}={{$v}}{{end}}",
           "Y=<no value>"},
          {"through a variable", "{{$x := .X}}{{$x}}|{{print $x}}", "<no value>|<nil>"},
          {"html builtin", "{{html .X}}", "&lt;no value&gt;"},
          {"print", "{{print .X}}|{{print .M.Y}}", "<nil>|<nil>"},
          {"piped into printf", "{{.X | printf \"%v\"}}", "<nil>"},
          {"printf verbs", "{{printf \"%s %T %d\" .X .X .X}}", "%!s(<nil>) <nil> %!d(<nil>)"},
          {"inside a printed map", "{{.}}", "map[L:[<nil> 1] M:map[Y:<nil>] X:<nil>]"},
          {"inside a slice", "{{slice .L 0 1}}", "[<nil>]"},
          {"index", "{{index .L 0}}|{{print (index .M \"Y\")}}", "<no value>|<nil>"},
          {"equal to nil", "{{eq .X nil}}", "true"},
          {"false", "{{with .X}}y{{else}}n{{end}}{{if .M.Y}}y{{else}}n{{end}}", "nn"},
          {"field of it", "{{.X.Y}}", "nil pointer evaluating interface {}.Y", true},
      },
      data);
  // Under kError a key that exists with a null value must not fail, since only an absent key
  // counts as missing.
  bool failed = false;
  EXPECT_EQ(RunTemplate("{{.X}}", data, failed, tmpl::MissingKey::kError), "<no value>");
  // Has to come before the next RunTemplate call, which overwrites the flag.
  EXPECT_FALSE(failed);
  EXPECT_EQ(RunTemplate("[{{.X}}]", data, failed, tmpl::MissingKey::kEmpty), "[]");
}

// The root value may be a number, null, a record or a list. A field of a null root prints <no
// value>, unlike a field of a null found inside the data, which is an error.
TEST(Exec, DataOtherThanMaps) {
  bool failed = false;
  EXPECT_EQ(RunTemplate("<{{.}}>", Value(13), failed), "<13>");
  EXPECT_EQ(RunTemplate("<{{.}}>", Value(), failed), "<<no value>>");
  EXPECT_EQ(RunTemplate("{{.X}}", Value(), failed), "<no value>");
  EXPECT_EQ(RunTemplate("{{.Title}}", Value::FromRecord(rec::SampleOuter()), failed), "Hello");
  EXPECT_EQ(RunTemplate("{{range .}}{{.}}{{end}}", Value(List{"a", "b"}), failed), "ab");
  // The flag holds the result of the last run. The earlier runs are covered by their texts, as an
  // error message would not equal the expected output.
  EXPECT_FALSE(failed);
}

// An exception thrown by a function must not escape from Execute; it comes back as an ordinary
// failure.
TEST(Exec, ThrowingFunctionBecomesAFailure) {
  tmpl::Set set("t");
  set.Funcs({{"boom", [](std::span<const Value>) -> errors::Result<Value> {
                throw std::runtime_error("exploded");
              }}});
  ASSERT_TRUE(set.Parse("a{{boom}}"));
  std::string out;
  auto done = set.Execute(out, Value());
  ASSERT_FALSE(done);
  // The message carries the template's name and the exception's text, without the line, column and
  // expression that a returned error gets.
  EXPECT_EQ(done.error().message, "template: t: exploded");
}

// Parsing checks only that a name exists; which function it stands for is looked up when the
// template runs. The replacement therefore takes effect without parsing again.
TEST(Exec, FunctionsReplacedAfterParseTakeEffect) {
  // Makes a function that ignores its arguments and returns a fixed text. The pointer is captured
  // by value and points to a string literal, so it stays valid for as long as the function is
  // kept.
  auto constant = [](const char* text) {
    return [text](std::span<const Value>) -> errors::Result<Value> { return Value(text); };
  };
  tmpl::Set set("t");
  set.Funcs({{"f", constant("first")}});
  ASSERT_TRUE(set.Parse("{{f}}"));
  set.Funcs({{"f", constant("second")}});
  std::string out;
  ASSERT_TRUE(set.Execute(out, Value()));
  EXPECT_EQ(out, "second");
}

// A function registered under a builtin's name takes its place, along with its argument checks:
// the builtin would fail on the integer 1 with "len of type int".
TEST(Exec, UserFunctionsReplaceBuiltins) {
  tmpl::Set set("t");
  set.Funcs(
      {{"len", [](std::span<const Value>) -> errors::Result<Value> { return Value("mine"); }}});
  ASSERT_TRUE(set.Parse("{{len 1}}"));
  std::string out;
  ASSERT_TRUE(set.Execute(out, Value()));
  EXPECT_EQ(out, "mine");
}

// Defining "part" writes nothing by itself, and it can be run directly by name with data of its
// own.
TEST(Exec, NamedTemplatesAndUnknownNames) {
  tmpl::Set set("page");
  ASSERT_TRUE(set.Parse("{{define \"part\"}}[{{.}}]{{end}}main"));
  std::string out;
  ASSERT_TRUE(set.ExecuteTemplate(out, "part", Value("p")));
  EXPECT_EQ(out, "[p]");
  // An unknown name is reported as a failure that also names the set searched, which tells apart
  // sets that hold similar templates.
  auto missing = set.ExecuteTemplate(out, "nope", Value());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "template: no template \"nope\" associated with template \"page\"");

  // A set that was never parsed has a name but no tree, and running it gives a different message
  // from looking up an unknown template.
  tmpl::Set empty("never");
  auto unparsed = empty.Execute(out, Value());
  ASSERT_FALSE(unparsed);
  EXPECT_EQ(unparsed.error().message,
            "template: never: \"never\" is an incomplete or empty template");
}

// One parsed set, one plan and one data value are shared by eight threads with no lock. All three
// are finished before the first thread starts, and each run writes into a string of its own.
TEST(Exec, OneSetManyThreads) {
  tmpl::Set set("page");
  set.Funcs(TestFuncs());
  // The call to "x" stands before its definition, which works because the name is looked up during
  // execution, when the whole text has been parsed.
  ASSERT_TRUE(
      set.Parse("{{range $i, $e := .SI}}{{$i}}:{{$e}} {{end}}{{.Rec.Title}}{{template \"x\" .MSI}}"
                "{{define \"x\"}}{{range $k, $v := .}}{{$k}}{{end}}{{end}}"));
  const Value data = Data();
  const auto plan = tmpl::Plan::Build(set);
  std::string want;
  // The reference text is made on this thread first, without a plan, so the threads only read it.
  ASSERT_TRUE(set.Execute(want, data));
  std::vector<std::thread> threads;
  // Each thread has its own counter, so no two threads write the same element, and the counters
  // are read only after all threads have joined.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, because the loop goes on changing `t` while the
    // threads run. Everything else is captured by reference and outlives them thanks to the joins
    // below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string out;
        // Even threads run with the plan and odd ones without, so both ways are in use at the same
        // time on the same set.
        if (!set.Execute(out, data, t % 2 == 0 ? plan.get() : nullptr) || out != want) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (int m : mismatches)
    EXPECT_EQ(m, 0);
  // Checks the reference itself, since matching runs alone would not show that it is right: three
  // index and element pairs, the title Hello, then the map keys in sorted order.
  EXPECT_EQ(want, "0:3 1:4 2:5 Helloonethreetwo");
}

}  // namespace

namespace {

// An escaper-like function that writes "[args]" into the output.
errors::Result<void> Bracket(std::string& out, std::span<const Value> args) {
  // The kind is tested before the text is read. The refusal comes before anything is appended, so
  // a failing call adds nothing to the output.
  if (!args.empty() && args[0].IsStringKind() && args[0].AsString() == "fail") {
    return errors::Fail("refused");
  }
  out += '[';
  // Joins the arguments by the rules of print: "x" and 1 give [x1], and a null gives [<nil>].
  tmpl::AppendSprint(out, args);
  out += ']';
  return {};
}

// As the last command of an action the function adds its text to the output. Anywhere else its
// text must become a value: in `.X | br | printf "<%s>"` it is passed on and gives <[x]>, and in
// `$v := .X | br` it is kept until $v is printed.
TEST(Exec, AppendFunctionsWriteIntoTheOutput) {
  // Needs no flag for failure, because an expected error is written out in full, prefix included,
  // and cannot be confused with output.
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  // In the row with an argument that may not run, `or .True ($y := 2)` stops at .True, so $y is
  // still 1; `or .NilVal ($y := 3)` has to go on, and $y becomes 3. A plan thus cannot settle
  // beforehand which declaration counts. The .SMSI rows rely on its second map having neither
  // `one` nor `two`: a <nil> there shows that the value of the first row was not carried over.
  const Case cases[] = {
      {"last command", "a{{.X | br}}b", "a[x]b"},
      {"only command", "{{br .X 1}}", "[x1]"},
      {"no arguments", "{{br}}", "[]"},
      {"after a function", "{{.X | printf \"%s!\" | br}}", "[x!]"},
      {"missing value arrives as nil", "{{.Missing | br}}", "[<nil>]"},
      {"in the middle", "{{.X | br | printf \"<%s>\"}}", "<[x]>"},
      {"as an argument", "{{printf \"%s-%s\" (br 1) (br 2)}}", "[1]-[2]"},
      {"with arguments and piped value", "{{.X | br 1}}", "[1x]"},
      {"inside range", "{{range .SS}}{{. | br}}{{end}}", "[a][b]"},
      {"declaration keeps the text", "{{$v := .X | br}}<{{$v}}>", "<[x]>"},
      {"failure", "{{\"fail\" | br}}",
       "template: t:1:11: executing \"t\" at <br>: error calling br: refused"},
      // The shapes a plan runs without walking the pipeline, and the values that
      // leave such an action to the general path.
      {"dot", "{{range .SI}}{{. | br}}{{end}}", "[3][4][5]"},
      {"field chain", "{{.U.V | br}}", "[v]"},
      {"variable", "{{range $i, $e := .SS}}{{$i | br}}{{$e | br}}{{end}}", "[0][a][1][b]"},
      {"variable field", "{{$u := .U}}{{$u.V | br}}{{$.X | br}}", "[v][x]"},
      {"nil value", "{{.NilVal | br}}", "[<nil>]"},
      {"nil variable", "{{$n := .NilVal}}{{$n | br}}", "[<nil>]"},
      {"missing key in a chain", "{{.U.W | br}}", "[<nil>]"},
      {"field of a string", "{{.X.Y | br}}",
       "template: t:1:4: executing \"t\" at <.X.Y>: can't evaluate field Y in type string"},
      {"record field", "{{.Rec.Title | br}}{{.Rec.In.Name | br}}", "[Hello][in]"},
      {"field of a nil record", "{{.NilRec.Title | br}}",
       "template: t:1:9: executing \"t\" at <.NilRec.Title>: nil pointer evaluating "
       "*rec.Outer.Title"},
      {"data key in a loop", "{{range .SS}}{{$.X | br}}{{$.Missing | br}}{{end}}",
       "[x][<nil>][x][<nil>]"},
      {"keys of the rows", "{{range .SMSI}}{{.one | br}}{{end}}", "[1][<nil>]"},
      {"called with other data",
       "{{define \"u\"}}{{.V | br}}{{end}}{{.X | br}}{{template \"u\" .U}}{{.X | br}}",
       "[x][v][x]"},
      {"failure of a field's sink", "{{.U.V | br}}{{$x := \"fail\"}}{{$x | br}}",
       "template: t:1:36: executing \"t\" at <br>: error calling br: refused"},
      // Variables are found where the template's scopes put them; shadowing, assignment,
      // scopes that end, and declarations that run only with some data.
      {"shadowed in a branch", "{{$x := 1}}{{if .True}}{{$x := 2}}{{$x | br}}{{end}}{{$x | br}}",
       "[2][1]"},
      {"assigned", "{{$x := 1}}{{if .True}}{{$x = 3}}{{end}}{{$x | br}}", "[3]"},
      {"else after a body's declaration",
       "{{$x := 1}}{{if .NilVal}}{{$x := 2}}{{else}}{{$x | br}}{{end}}", "[1]"},
      {"range variables and a shadowing element",
       "{{range $i, $e := .SS}}{{$e | br}}{{$e := \"z\"}}{{$e | br}}{{$i | br}}{{end}}",
       "[a][z][0][b][z][1]"},
      {"nested ranges of the same names",
       "{{range $e := .SI}}{{range $e := $.SS}}{{$e | br}}{{end}}{{$e | br}}{{end}}",
       "[a][b][3][a][b][4][a][b][5]"},
      {"with a declaration", "{{with $u := .U}}{{$u.V | br}}{{end}}{{$u := 7}}{{$u | br}}",
       "[v][7]"},
      {"root shadowed", "{{$ := .U}}{{$.V | br}}", "[v]"},
      {"declaration in an argument that may not run",
       "{{$y := 1}}{{if or .True ($y := 2)}}{{$y | br}}{{end}}{{if or .NilVal ($y := 3)}}"
       "{{$y | br}}{{end}}",
       "[1][3]"},
      {"declaration before a call",
       "{{define \"d\"}}{{. | br}}{{end}}{{template \"d\" $v := .X}}{{$v | br}}", "[x][x]"},
      {"assigned element", "{{range $e := .SS}}{{$e = \"q\"}}{{$e | br}}{{end}}", "[q][q]"},
      // A range's element variable holds dot in the body, until something moves dot or
      // assigns to the variable.
      {"element fields",
       "{{range $i, $e := .SMSI}}{{$i | br}}{{$e.one | br}}{{if $e.two}}2{{end}}{{end}}",
       "[0][1]2[1][<nil>]"},
      {"element inside a with",
       "{{range $e := .SMSI}}{{with $.U}}{{$e.one | br}}{{.V | br}}{{end}}{{end}}",
       "[1][v][<nil>][v]"},
      {"element of an outer range",
       "{{range $e := .SMSI}}{{range $.SS}}{{$e.one | br}}{{. | br}}{{end}}{{end}}",
       "[1][a][1][b][<nil>][a][<nil>][b]"},
      {"element assigned a map", "{{range $e := .SMSI}}{{$e = $.U}}{{$e.V | br}}{{end}}", "[v][v]"},
      {"element assigned in a nested branch",
       "{{range $e := .SMSI}}{{$e.one | br}}{{if $.True}}{{with $.U}}{{$e = .}}{{end}}{{end}}"
       "{{$e.V | br}}{{end}}",
       "[1][v][<nil>][v]"},
      {"element shadowed", "{{range $e := .SMSI}}{{$e := $.U}}{{$e.V | br}}{{end}}", "[v][v]"},
      {"element of a map range", "{{range $k, $v := .U}}{{$k | br}}{{$v | br}}{{end}}", "[V][v]"},
      {"else of a range in a range",
       "{{range $e := .SMSI}}{{range $f := $.Empty}}{{else}}{{$e.one | br}}{{.two | "
       "br}}{{end}}{{end}}",
       "[1][2][<nil>][<nil>]"},
  };
  for (const Case& c : cases) {
    // The same text is expected with and without a plan, so a plan may change how a template runs
    // but not what it writes or how it fails.
    for (bool prepared : {false, true}) {
      // A new set for each run, so that nothing left by the run without a plan can help the one
      // with it.
      tmpl::Set set("t");
      set.AppendFuncs({{"br", Bracket}});
      auto parsed = set.Parse(c.input);
      ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message;
      // Built only after parsing, as it is made from the set's parsed templates. Without a plan
      // the pointer is null, and Execute takes its general path.
      auto plan = prepared ? tmpl::Plan::Build(set) : nullptr;
      std::string out;
      auto done = set.Execute(out, Data(), plan.get());
      // Puts output and error message into one comparison, so a run that wrongly fails shows its
      // reason in the test log.
      EXPECT_EQ(done ? out : done.error().message, c.want) << c.name << " prepared=" << prepared;
    }
  }
}

// A planned field remembers where it sat in the last row; rows of other shapes (the key
// elsewhere, missing, a large map) must still find their own value, in every execution.
TEST(Exec, AppendFunctionsFindFieldsInRowsOfEveryShape) {
  // Ten single-letter keys and then k, eleven entries in all, which puts k far from where it sits
  // in the small rows.
  tmpl::Map wide;
  for (char c = 'a'; c <= 'j'; ++c)
    wide.emplace(std::string(1, c), std::string(1, c));
  wide.emplace("k", "wide");
  // Counted in key order, k is second in the first two rows, first in the third, absent from the
  // fourth, fourth in the fifth, last in the wide one, then first and second again. A place
  // remembered from the previous row is thus right once and then wrong in several ways, and in the
  // fourth row it must not yield the value of another key.
  const tmpl::Value rows(tmpl::List{
      tmpl::Value(tmpl::Map{{"a", 1}, {"k", 2}}), tmpl::Value(tmpl::Map{{"a", 1}, {"k", 3}}),
      tmpl::Value(tmpl::Map{{"k", 4}}), tmpl::Value(tmpl::Map{{"a", 0}, {"b", 0}, {"z", 9}}),
      tmpl::Value(tmpl::Map{{"a", 0}, {"b", 0}, {"c", 0}, {"k", 5}, {"z", 9}}), tmpl::Value(wide),
      tmpl::Value(tmpl::Map{{"k", 6}, {"l", 7}}), tmpl::Value(tmpl::Map{{"j", 8}, {"k", 9}})});
  for (bool prepared : {false, true}) {
    tmpl::Set set("t");
    set.AppendFuncs({{"br", Bracket}});
    ASSERT_TRUE(set.Parse("{{range .}}{{.k | br}}{{end}}"));
    auto plan = prepared ? tmpl::Plan::Build(set) : nullptr;
    // The second run begins with whatever the first one left remembered from its last row.
    for (int run = 0; run < 2; ++run) {
      std::string out;
      ASSERT_TRUE(set.Execute(out, rows, plan.get()));
      EXPECT_EQ(out, "[2][3][4][<nil>][5][wide][6][9]") << "prepared=" << prepared;
    }
  }
}

// The keys of a large data map read many times, missing keys, and conditions on them; then a data
// map with the same keys at other places, after the first has left its hints.
TEST(Exec, AppendFunctionsReadTheKeysOfALargeDataMap) {
  tmpl::Map large;
  std::string text;
  std::string want;
  for (int i = 0; i < 40; ++i) {
    // The number of x characters varies from 0 to 10 with i, so the keys differ in length as well
    // as in text: i = 13 gives "key13xx".
    std::string key = "key" + std::to_string(i) + std::string(static_cast<size_t>(i % 11), 'x');
    large.emplace(key, "v" + std::to_string(i));
    // For each key the template reads it, tests it in a condition and reads an absent relative of
    // it. For i = 13 that is key13xx twice and nokey13xx once, giving [v13]+[<nil>].
    text += "{{." + key + " | br}}{{if ." + key + "}}+{{end}}{{.no" + key + " | br}}";
    want += "[v" + std::to_string(i) + "]+[<nil>]";
  }
  text += "{{if .absent}}never{{end}}";
  // Holds all the keys of the first map plus a0 to a6. These sort before "key", so in key order
  // every shared key moves by seven places, while the expected output stays the same.
  tmpl::Map shifted = large;
  for (int i = 0; i < 7; ++i)
    shifted.emplace("a" + std::to_string(i), i);
  for (bool prepared : {false, true}) {
    tmpl::Set set("t");
    set.AppendFuncs({{"br", Bracket}});
    ASSERT_TRUE(set.Parse(text));
    auto plan = prepared ? tmpl::Plan::Build(set) : nullptr;
    // The order is large, shifted, large, all with one plan: places learned from either map must
    // not mislead the run on the other.
    for (int run = 0; run < 3; ++run) {
      std::string out;
      auto done = set.Execute(out, tmpl::Value(run == 1 ? shifted : large), plan.get());
      EXPECT_EQ(done ? out : done.error().message, want) << "prepared=" << prepared;
    }
  }
}

// A function's fast form writes what the function writes; replacing the function drops it.
TEST(Exec, AnAppendFunctionsFastFormGoesWithTheFunction) {
  // Registers the function first, because a fast form is kept only for a name the set already
  // knows as an append function.
  tmpl::Set fast("t");
  fast.AppendFuncs({{"br", Bracket}});
  fast.AddValueWriter("br",
                      tmpl::ValueWriter{[](const void*, std::string& out, const tmpl::Value& v) {
                        out += '[';
                        v.AppendTo(out);
                        out += ']';
                      }});
  // No function named "absent" has been registered, so this writer is not kept and the lookup
  // below finds nothing.
  fast.AddValueWriter("absent",
                      tmpl::ValueWriter{[](const void*, std::string&, const tmpl::Value&) {}});
  EXPECT_FALSE(fast.FindValueWriter("absent"));
  ASSERT_TRUE(fast.Parse("{{.X | br}}"));
  auto fast_plan = tmpl::Plan::Build(fast);
  std::string fast_out;
  ASSERT_TRUE(fast.Execute(fast_out, Data(), fast_plan.get()));
  EXPECT_EQ(fast_out, "[x]");
  // Registering the name again must drop the old fast form as well; otherwise a plan could go on
  // writing brackets for a function that now writes "replaced".
  fast.AppendFuncs({{"br", [](std::string& out, std::span<const Value>) -> errors::Result<void> {
                       out += "replaced";
                       return {};
                     }}});
  EXPECT_FALSE(fast.FindValueWriter("br"));
  // The plan is built again so that it is made from the new function.
  fast_plan = tmpl::Plan::Build(fast);
  // Emptied so that the comparison sees the second run alone.
  fast_out.clear();
  ASSERT_TRUE(fast.Execute(fast_out, Data(), fast_plan.get()));
  EXPECT_EQ(fast_out, "replaced");
}

// A change after planning is executed as changed: a plan built before it is not used.
TEST(Exec, ATreeChangedAfterPlanningIsExecutedAsChanged) {
  tmpl::Set changed("t");
  changed.AppendFuncs({{"br", Bracket}});
  ASSERT_TRUE(changed.Parse("{{.X | br}}"));
  // Made while the tree still reads .X. It is kept on purpose and passed to Execute after the
  // change.
  auto stale = tmpl::Plan::Build(changed);
  // The template is a single action, so the first node is that action; its first command is the
  // field and its second is br.
  auto& pipe = *changed.LookupMutable("t")->root->nodes[0]->As<tmpl::ActionNode>()->pipe;
  // Exchanges the field .X for .S in place, without parsing again. The two values, "x" and "xyz",
  // show which tree was executed.
  pipe.cmds[0]->args[0] = std::make_unique<tmpl::FieldNode>(0, std::vector<std::string>{"S"});
  std::string changed_out;
  // With the outdated plan passed in, the result must still come from the current tree: [xyz] and
  // not [x].
  ASSERT_TRUE(changed.Execute(changed_out, Data(), stale.get()));
  EXPECT_EQ(changed_out, "[xyz]");
  // A plan made after the change must agree with the run that could not use the old one.
  auto fresh = tmpl::Plan::Build(changed);
  changed_out.clear();
  ASSERT_TRUE(changed.Execute(changed_out, Data(), fresh.get()));
  EXPECT_EQ(changed_out, "[xyz]");
}

// Registering a function in one set does not make it known to others, so the same name fails to
// parse here. The message gives a line but no column, as it comes from the parser.
TEST(Exec, AnAppendFunctionIsKnownOnlyToItsSet) {
  tmpl::Set without("t");
  auto unknown = without.Parse("{{br}}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "template: t:1: function \"br\" not defined");
  // The temporary set lives until the end of the full expression, which is long enough for the
  // comparison with null.
  EXPECT_NE(tmpl::Set("t").AppendFuncs({{"br", Bracket}}).NewIdentifier("br", 0), nullptr);
}

// Keys of a large data map that share their first eight bytes, keys that are prefixes of
// others and keys that differ only past the eighth byte, read by planned paths (whose places
// are found in one pass over the data map) and by the tree's way, in maps where they stand at
// other places.
TEST(Exec, LargeDataMapKeysFoundByTheirBytes) {
  // The lengths lie around eight bytes: "aaaaaaa" has seven, "aaaaaaaa" has eight, and "aaaaaaaaX"
  // and "aaaaaaaaY" differ only in the ninth. "aaaaaaab" differs in the eighth itself, and the m
  // keys are each a prefix of the next.
  const std::vector<std::string> keys = {
      "a",         "aaaaaaa",    "aaaaaaaa", "aaaaaaaaa", "aaaaaaaaX", "aaaaaaaaY",  "aaaaaaab",
      "aaaaaaabA", "Aaaaaaaaa",  "b",        "bb",        "ba",        "zzzzzzzzz1", "zzzzzzzzz2",
      "zzzzzzzz",  "zzzzzzzz10", "m0",       "m00",       "m000",      "m0000",
  };
  std::string text;
  std::string want;
  for (const std::string& key : keys) {
    // Reads every key through br, then an absent one from the root, then the key once more as a
    // plain action. The value is the key with = in front, so a mix-up of two similar keys shows in
    // the output.
    text += "{{." + key + " | br}}{{$.no" + key + " | br}}{{." + key + "}}";
    want += "[=" + key + "][<nil>]=" + key;
  }
  // Inside the range the dot is a row, while `$` is still the data map. The root also has a key
  // aaaaaaaaX, so printing 1 and 2 proves that the row's own value was read.
  text += "{{range .Rows}}{{$.aaaaaaaaY | br}}{{.aaaaaaaaX | br}}{{end}}";
  // The number of extra keys changes where the others stand, from no shift at all to eleven
  // places.
  for (size_t extra : {0, 3, 11}) {
    Map m;
    for (const std::string& key : keys)
      m.emplace(key, "=" + key);
    // Adds aaaaaaaaQ, aaaaaaaaQQ and so on. They share the first eight bytes with the keys under
    // test and sort before aaaaaaaaX and aaaaaaaaY, so they both shift those keys and crowd the
    // same prefix.
    for (size_t i = 0; i < extra; ++i)
      m.emplace("aaaaaaaa" + std::string(i + 1, 'Q'), static_cast<int64_t>(i));
    m.emplace("Rows", Value(List{Value(Map{{"aaaaaaaaX", 1}}), Value(Map{{"aaaaaaaaX", 2}})}));
    const Value data(std::move(m));
    tmpl::Set set("t");
    set.AppendFuncs({{"br", Bracket}});
    ASSERT_TRUE(set.Parse(text));
    const auto plan = tmpl::Plan::Build(set);
    // The cast gives the null pointer the same type as the plan pointer, which the braced list
    // needs for its element type to be deduced.
    for (const tmpl::Plan* p : {static_cast<const tmpl::Plan*>(nullptr), plan.get()}) {
      std::string out;
      auto done = set.Execute(out, data, p);
      EXPECT_EQ(done ? out : done.error().message, want + "[=aaaaaaaaY][1][=aaaaaaaaY][2]")
          << "extra=" << extra << " planned=" << (p != nullptr);
    }
  }
}

}  // namespace
