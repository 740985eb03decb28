// The HTML template API: files, function maps, data maps, records and failures as values.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/tmpl/html/template.hpp"
#include "tests/support/temp_dir.hpp"

// The member names double as template field names: RecordFieldsByName reads them as .User_id,
// .User_name and .Roles. Renaming one means changing the macro's list below and the template text
// in that test as well.
struct Account {
  int64_t User_id = 0;
  std::string User_name;
  std::vector<std::string> Roles;
};
VORN_TMPL_RECORD(Account, "sess.Sess", User_id, User_name, Roles)

namespace tmpl::html {
namespace {

using testsupport::TempDir;

// Text and a quoted attribute both turn a<b into a&lt;b. The key Missing is absent from the map,
// and its action adds nothing to the page instead of failing the run.
TEST(Template, ParsesFileAndExecutesWithMap) {
  TempDir dir;
  std::string path = dir.Write("index.gen.tpl", "<h1 title=\"{{.T}}\">{{.T}}</h1>{{.Missing}}");
  auto t = Template::ParseFile("index.gen.tpl", path);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->name(), "index.gen.tpl");
  auto out = t->Execute(std::map<std::string, Value>{{"T", Value("a<b")}});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "<h1 title=\"a&lt;b\">a&lt;b</h1>");
}

// The path lies in a fresh directory where nothing was written, so opening must fail. The error
// carries the full path, not the template name passed beside it.
TEST(Template, MissingFileNamesThePath) {
  TempDir dir;
  std::string path = dir.path() + "/nope.gen.tpl";
  auto t = Template::ParseFile("nope.gen.tpl", path);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "open " + path + ": no such file or directory");
}

// Function names are resolved while parsing, so the map goes to Parse rather than to Execute.
TEST(Template, FunctionsAttachedBeforeParsing) {
  FuncMap funcs{{"HasRole", [](std::span<const Value> args) -> errors::Result<Value> {
                   // A function checks its own arguments and reports a bad call as an error value.
                   if (args.size() != 1 || !args[0].IsStringKind()) return errors::Fail("one role");
                   return Value(args[0].AsString() == "Everyone");
                 }}};
  auto t = Template::Parse("p", "{{HasRole \"Everyone\"}} {{HasRole \"Admin\"}}", funcs);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t->Execute(Value(Map{})), "true false");

  auto unknown = Template::Parse("index.gen.tpl", "a\n\n{{x 1}}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "template: index.gen.tpl:3: function \"x\" not defined");
}

TEST(Template, FunctionResultsAreEscaped) {
  FuncMap funcs{{"raw",
                 [](std::span<const Value>) -> errors::Result<Value> {
                   return Value("<script>alert(1)</script>");
                 }},
                {"trusted", [](std::span<const Value>) -> errors::Result<Value> {
                   return Value::HTML("<em>ok</em>");
                 }}};
  // The same raw result is escaped by where it lands: entities in text, percent-encoding inside
  // href, where ( becomes %28. The Value::HTML result passes through text unchanged.
  auto t = Template::Parse("p", "{{raw}}|{{trusted}}|<a href=\"{{raw}}\">", funcs);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t->Execute(Value(Map{})),
            "&lt;script&gt;alert(1)&lt;/script&gt;|<em>ok</em>|"
            "<a href=\"%3cscript%3ealert%281%29%3c/script%3e\">");
}

TEST(Template, CallerFunctionsCannotReplaceEscapers) {
  // This key is the name of an escaper the template engine uses itself. If the caller's entry won,
  // the output would be <raw> instead of the escaped &lt;b&gt;.
  FuncMap funcs{{"_html_template_htmlescaper",
                 [](std::span<const Value>) -> errors::Result<Value> { return Value("<raw>"); }}};
  auto t = Template::Parse("p", "{{.H}}", funcs);
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(*t->Execute(Value(Map{{"H", Value("<b>")}})), "&lt;b&gt;");
}

TEST(Template, RecordFieldsByName) {
  auto account = std::make_shared<Account>(Account{7, "<Ann>", {"Everyone", "Admin"}});
  auto t = Template::Parse(
      "p", "{{.Sess.User_id}} {{.Sess.User_name}} {{range .Sess.Roles}}[{{.}}]{{end}}");
  ASSERT_TRUE(t) << t.error().message;
  // The record is held by shared pointer under the map key Sess, so .Sess.User_id is a map lookup
  // followed by a record field lookup. Escaping applies to record fields too: <Ann> comes out as
  // &lt;Ann&gt;.
  auto out = t->Execute(std::map<std::string, Value>{{"Sess", Value::FromRecord(account)}});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "7 &lt;Ann&gt; [Everyone][Admin]");
}

TEST(Template, ExecutionFailureIsAValue) {
  auto t = Template::Parse("p", "before {{index .L 5}} after");
  ASSERT_TRUE(t) << t.error().message;
  auto out = t->Execute(std::map<std::string, Value>{{"L", Value(List{Value(1)})}});
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message.find("template: p:1:"), std::string::npos) << out.error().message;
  EXPECT_NE(out.error().message.find("index out of range"), std::string::npos)
      << out.error().message;
}

// The href quote is never closed, so the template ends inside a URL attribute. Contexts are worked
// out at parse time, which is why ParseFile reports this before any data is supplied.
TEST(Template, EscapingFailureRefusesTheTemplate) {
  TempDir dir;
  std::string path = dir.Write("bad.gen.tpl", "<a href=\"{{.X}}");
  auto t = Template::ParseFile("bad.gen.tpl", path);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message,
            "html/template:bad.gen.tpl: ends in a non-text context: {stateURL delimDoubleQuote "
            "urlPartNone jsCtxRegexp attrURL elementNone <nil>}");
}

// Template v is called once inside href and once in text, so one definition needs two escapings:
// javascript:x becomes #ZgotmplZ in the first place and stays as it is in the second. Running it
// three times shows that executing leaves the template unchanged.
TEST(Template, ExecutesRepeatedlyWithTheSameResult) {
  auto t = Template::Parse("p",
                           "{{define \"v\"}}{{.}}{{end}}<a href=\"{{template \"v\" .U}}\">"
                           "{{template \"v\" .U}}");
  ASSERT_TRUE(t) << t.error().message;
  Value data(Map{{"U", Value("javascript:x")}});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(*t->Execute(data), "<a href=\"#ZgotmplZ\">javascript:x");
}

}  // namespace
}  // namespace tmpl::html
