// The escaping pass over parse trees: which escapers each action gets, what happens to
// template text, and the refusals with their messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/tmpl/escape/escape.hpp"
#include "pkg/tmpl/escape/escapers.hpp"
#include "pkg/tmpl/template.hpp"

namespace tmpl::escape {
namespace {

// The template text after escaping, or the failure's message.
std::string Escaped(const std::string& text, const std::string& name = "t") {
  // The set takes the same name that is escaped and looked up below, so the text parsed here is
  // the template that gets printed.
  Set set(name);
  AddEscaperFuncs(set);
  // The prefix tells a text that does not parse from one the escaping pass refuses, whose message
  // is returned bare.
  if (auto parsed = set.Parse(text); !parsed) return "parse: " + parsed.error().message;
  if (auto escaped = EscapeTemplate(set, name); !escaped) return escaped.error().message;
  // EscapeTemplate changes the tree held by the set, so printing its root shows the added
  // escapers. Only the named template is printed: a {{define}} in the text leaves no trace in the
  // result.
  return set.Lookup(name)->root->String();
}

// Escaper names are long; the table uses short forms.
std::string Expand(std::string s) {
  // Each short form starts with the pipe and ends in an underscore, so none matches inside
  // another: |css_ is not found in |cssv_, nor |url_ in |urlesc_. The replacement brings the blank
  // that the printed pipeline has behind the pipe. Predefined escapers written as "| html" have
  // that blank already and stay as they are.
  const std::vector<std::pair<std::string, std::string>> names{
      {"|html_", "| _html_template_htmlescaper"},
      {"|attr_", "| _html_template_attrescaper"},
      {"|url_", "| _html_template_urlfilter"},
      {"|norm_", "| _html_template_urlnormalizer"},
      {"|urlesc_", "| _html_template_urlescaper"},
      {"|nosp_", "| _html_template_nospaceescaper"},
      {"|jsval_", "| _html_template_jsvalescaper"},
      {"|jsstr_", "| _html_template_jsstrescaper"},
      {"|jstl_", "| _html_template_jstmpllitescaper"},
      {"|jsre_", "| _html_template_jsregexpescaper"},
      {"|cssv_", "| _html_template_cssvaluefilter"},
      {"|css_", "| _html_template_cssescaper"},
      {"|rc_", "| _html_template_rcdataescaper"},
      {"|name_", "| _html_template_htmlnamefilter"},
      {"|srcset_", "| _html_template_srcsetescaper"},
      {"|cmt_", "| _html_template_commentescaper"},
      {"|meta_", "| _html_template_metacontentfilter"},
  };
  for (const auto& [from, to] : names) {
    // The search goes on behind the inserted name, so a replacement is never scanned again for the
    // same short form. A chain such as |url_ |norm_ |attr_ is expanded over three rounds of the
    // outer loop.
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
      s.replace(i, from.size(), to);
    }
  }
  return s;
}

// Compares the whole printed template, so the template text that is kept, dropped or rewritten
// counts as much as the escapers added. Escapers run from the inner context to the outer: a value
// in a quoted href is first made fit for the URL and then for the attribute around it.
TEST(EscapePass, EscapersPerContext) {
  struct Case {
    const char* name;
    std::string text;
    // Written with the short forms and put through Expand before the comparison.
    std::string want;
  };
  // The place within a URL picks the escapers. At the start the value could bring its own scheme,
  // so |url_ filters it before |norm_; behind /x/ only |norm_ is left; behind ?q= |urlesc_ encodes
  // reserved characters as well. The attribute's escaper comes last: |attr_ in quotes, |nosp_
  // without them. A predefined html at the end of a pipeline stands in for the HTML escaper and is
  // not doubled, while urlquery still gets |attr_ in an attribute. Comments lose their text or
  // delimiters, but an action inside one stays and gets |cmt_.
  const std::vector<Case> cases{
      {"text", "{{.X}}", "{{.X |html_}}"},
      {"rcdata", "<title>{{.X}}</title>", "<title>{{.X |rc_}}</title>"},
      {"quoted attr", "<p title=\"{{.X}}\">", "<p title=\"{{.X |attr_}}\">"},
      {"unquoted attr", "<p title={{.X}}>", "<p title={{.X |nosp_}}>"},
      {"attr name", "<p {{.X}}>", "<p {{.X |name_}}>"},
      {"attr name after name", "<p a {{.X}}>", "<p a {{.X |name_}}>"},
      {"url start", "<a href=\"{{.X}}\">", "<a href=\"{{.X |url_ |norm_ |attr_}}\">"},
      {"url path", "<a href=\"/x/{{.X}}\">", "<a href=\"/x/{{.X |norm_ |attr_}}\">"},
      {"url query", "<a href=\"/x?q={{.X}}\">", "<a href=\"/x?q={{.X |urlesc_ |attr_}}\">"},
      {"url unquoted", "<a href={{.X}}>", "<a href={{.X |url_ |norm_ |nosp_}}>"},
      {"srcset", "<img srcset=\"{{.X}}\">", "<img srcset=\"{{.X |srcset_ |attr_}}\">"},
      {"event handler", "<a onclick=\"f({{.X}})\">", "<a onclick=\"f({{.X |jsval_ |attr_}})\">"},
      {"script value", "<script>f({{.X}})</script>", "<script>f({{.X |jsval_}})</script>"},
      {"script string", "<script>'{{.X}}'</script>", "<script>'{{.X |jsstr_}}'</script>"},
      {"script template", "<script>`{{.X}}`</script>", "<script>`{{.X |jstl_}}`</script>"},
      {"script substitution", "<script>`${ {{.X}} }`</script>",
       "<script>`${ {{.X |jsval_}} }`</script>"},
      {"script regexp", "<script>/{{.X}}/</script>", "<script>/{{.X |jsre_}}/</script>"},
      {"style value", "<style>p{color:{{.X}}}</style>", "<style>p{color:{{.X |cssv_}}}</style>"},
      {"style string", "<style>p{content:\"{{.X}}\"}</style>",
       "<style>p{content:\"{{.X |url_ |css_}}\"}</style>"},
      {"style url", "<style>p{background:url({{.X}})}</style>",
       "<style>p{background:url({{.X |url_ |norm_}})}</style>"},
      {"style attr", "<p style=\"color:{{.X}}\">", "<p style=\"color:{{.X |cssv_ |attr_}}\">"},
      {"meta refresh url", "<meta http-equiv=\"refresh\" content=\"0; url={{.X}}\">",
       "<meta http-equiv=\"refresh\" content=\"0; url={{.X |url_ |attr_}}\">"},
      {"meta content", "<meta name=\"a\" content=\"{{.X}}\">",
       "<meta name=\"a\" content=\"{{.X |meta_ |attr_}}\">"},
      {"meta url after the delay", "<meta http-equiv=\"refresh\" content=\"0; {{.X}}\">",
       "<meta http-equiv=\"refresh\" content=\"0; {{.X |url_ |attr_}}\">"},
      {"meta url after spaced equals", "<meta content=\"0;URL\t= {{.X}}\">",
       "<meta content=\"0;URL\t= {{.X |url_ |attr_}}\">"},
      {"meta url after a delay action", "<meta content=\"{{.D}}, {{.X}}\">",
       "<meta content=\"{{.D |meta_ |attr_}}, {{.X |url_ |attr_}}\">"},
      {"meta text", "<meta name=\"viewport\" content=\"width={{.X}}\">",
       "<meta name=\"viewport\" content=\"width={{.X |meta_ |attr_}}\">"},
      {"svg slash separator", "<svg/onload={{.X}}>", "<svg/onload={{.X |jsval_ |nosp_}}>"},
      {"js comment", "<script>/* {{.X}} */</script>", "<script> {{.X |cmt_}} </script>"},
      {"js line comment", "<script>// {{.X}}\n</script>", "<script>{{.X |cmt_}}\n</script>"},
      {"html comment", "a<!-- {{.X}} -->b", "a{{.X |cmt_}}b"},
      {"declaration prints nothing", "{{$x := .X}}{{$x}}", "{{$x := .X}}{{$x |html_}}"},
      {"html predefined merges", "{{.X | html}}", "{{.X | html}}"},
      {"html predefined with args", "{{html .X .Y}}", "{{_eval_args_ .X .Y | html}}"},
      {"html predefined in attr", "<p title=\"{{.X | html}}\">", "<p title=\"{{.X | html}}\">"},
      {"urlquery predefined in query", "<a href=\"?q={{.X | urlquery}}\">",
       "<a href=\"?q={{.X | urlquery |attr_}}\">"},
      {"urlquery predefined at url start", "<a href=\"{{.X | urlquery}}\">",
       "<a href=\"{{.X |url_ | urlquery |attr_}}\">"},
      {"urlquery in js", "<script>f({{.X | urlquery}})</script>",
       "<script>f({{.X | urlquery |jsval_}})</script>"},
      {"if branches", "{{if .A}}<a href=\"{{.X}}\">{{else}}<b>{{end}}",
       "{{if .A}}<a href=\"{{.X |url_ |norm_ |attr_}}\">{{else}}<b>{{end}}"},
      {"range body", "<ul>{{range .L}}<li>{{.}}</li>{{end}}</ul>",
       "<ul>{{range .L}}<li>{{. |html_}}</li>{{end}}</ul>"},
      {"nudged branch", "<p title={{if .C}}{{.X}}{{end}}>",
       "<p title={{if .C}}{{.X |nosp_}}{{end}}>"},
      {"lone less-than", "a < b {{.X}}", "a &lt; b {{.X |html_}}"},
      {"doctype kept", "<!DOCTYPE html>{{.X}}", "<!DOCTYPE html>{{.X |html_}}"},
      {"script tag in string", "<script>\"<script>{{.X}}\"</script>",
       "<script>\"\\x3Cscript>{{.X |jsstr_}}\"</script>"},
      {"template call in url", "{{define \"u\"}}{{.}}{{end}}<a href=\"{{template \"u\" .X}}\">",
       "<a href=\"{{template \"u$htmltemplate_stateURL_delimDoubleQuote_attrURL\" .X}}\">"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Escaped(c.text), Expand(c.want)) << c.name;
}

// One definition may be called from several contexts, each needing its own escapers. The pass
// keeps the original for calls from text and adds a copy to the set for the call from the script,
// so escaping one does not disturb the other.
TEST(EscapePass, DerivedCopiesOfCalledTemplates) {
  Set set("t");
  AddEscaperFuncs(set);
  ASSERT_TRUE(
      set.Parse("{{define \"v\"}}{{.}}{{end}}{{template \"v\" .A}}<script>"
                "{{template \"v\" .B}}</script>"));
  // Both trees are read from the set afterwards, so there is no point in going on when escaping
  // fails.
  ASSERT_TRUE(EscapeTemplate(set, "t"));
  // The original serves text; the copy serves script.
  EXPECT_EQ(set.Lookup("v")->root->String(), Expand("{{. |html_}}"));
  // The copy's name is the template's name with the calling context behind it. Parts at their
  // starting value, such as delimNone, are left out, which leaves the state and the element here.
  // The call itself is rewritten to such a name, as the "template call in url" case above shows.
  const Tree* js = set.Lookup("v$htmltemplate_stateJS_elementScript");
  // Stops the test before a missing copy is dereferenced below.
  ASSERT_NE(js, nullptr);
  EXPECT_EQ(js->root->String(), Expand("{{. |jsval_}}"));
}

// The context in which r ends depends on the call to r in its own body. The body opens and closes
// <b> in text, so taking text as the end context proves itself right and the pass can finish. Both
// calls stand in text, so no copy is derived and the outer call keeps its plain name.
TEST(EscapePass, RecursiveTemplateReachesFixedPoint) {
  EXPECT_EQ(Escaped("{{define \"r\"}}{{if .}}<b>{{template \"r\" .Next}}</b>{{end}}{{end}}"
                    "{{template \"r\" .}}"),
            "{{template \"r\" .}}");
}

// Templates whose output context cannot be settled, or whose text or pipelines the pass does not
// accept. The wanted text has to occur somewhere in the message, so a case may give only the part
// that tells its refusal from the others.
TEST(EscapePass, Refusals) {
  struct Case {
    std::string text;
    std::string want;  // the message
  };
  // In {{if .C}}<a{{end}} one path ends inside a tag and the other in text, so they cannot join. A
  // loop body is also entered from its own end: after <a the second round meets "<" where an
  // attribute name belongs. The branches /foo?a= and /bar/ do join, but the action behind them
  // could stand in a query or a path, so the refusal comes at {{.H}}. Likewise the slash behind
  // {{if false}}var x = 1{{end}} divides after the 1 but starts a regexp when the branch is
  // skipped.
  const std::vector<Case> cases{
      {"{{if .C}}<a{{end}}",
       "html/template:t:1:5: {{if}} branches end in different contexts: {stateTag delimNone "
       "urlPartNone jsCtxRegexp attrNone elementNone <nil>}, {stateText delimNone urlPartNone "
       "jsCtxRegexp attrNone elementNone <nil>}"},
      {"{{with .X}}<a>{{else}}<a{{end}}", "html/template:t:1:7: {{with}} branches end in"},
      {"{{range .L}}<a{{end}}",
       "html/template:t:1: on range loop re-entry: \"<\" in attribute name: \"<a\""},
      {"{{range .L}} x='<a{{end}}", "on range loop re-entry: {{range}} branches end in"},
      {"{{range .L}}<a{{if .X}}{{break}}{{end}}>{{end}}",
       "at range loop break: {{range}} branches end in different contexts"},
      {"{{range .L}}<a{{if .X}}{{continue}}{{end}}>{{end}}",
       "at range loop continue: {{range}} branches end in different contexts"},
      {"<a b=1 c={{.H}}",
       "html/template:t: ends in a non-text context: {stateAttr delimSpaceOrTagEnd urlPartNone "
       "jsCtxRegexp attrNone elementNone <nil>}"},
      {"<script>foo();", "html/template:t: ends in a non-text context: {stateJS delimNone"},
      {"<a href=\"{{if .F}}/foo?a={{else}}/bar/{{end}}{{.H}}\">",
       "{{.H}} appears in an ambiguous context within a URL"},
      {"<a onclick=\"alert('Hello \\",
       "html/template:t: unfinished escape sequence in JS string: \"Hello \\\\\""},
      {"<a onclick=\"/foo[\\]/", "unfinished JS regexp charset: \"foo[\\\\]/\""},
      {"<script>{{if false}}var x = 1{{end}}/-{{\"1.5\"}}/i.test(x)</script>",
       "'/' could start a division or regexp: \"/-\""},
      {"{{template \"foo\"}}", "no such template \"foo\""},
      {"{{define \"z\"}}<div{{template \"z\"}}>{{end}}{{template \"z\"}}",
       ": \"<\" in attribute name: \"<div\""},
      {"{{define \"z\"}}<script>reverseList = [{{template \"w\"}}]</script>{{end}}"
       "{{define \"w\"}}{{if .Tail}}{{template \"w\" .Tail}}{{end}}{{.Head}}\",{{end}}"
       "{{template \"z\"}}",
       "cannot compute output context for template w$htmltemplate_stateJS_elementScript"},
      {"<input type=button value=onclick=>",
       "html/template:t: \"=\" in unquoted attr: \"onclick=\""},
      {"<input type=button value= 1+1=2>", "html/template:t: \"=\" in unquoted attr: \"1+1=2\""},
      {"<a class=`foo>", "html/template:t: \"`\" in unquoted attr: \"`foo\""},
      {"<a style=font:'Arial'>", "html/template:t: \"'\" in unquoted attr: \"font:'Arial'\""},
      {"<a=foo>", ": expected space, attr name, or end of tag, but got \"=foo>\""},
      {"Hello, {{. | urlquery | print}}!",
       "predefined escaper \"urlquery\" disallowed in template"},
      {"Hello, {{. | html | print}}!", "predefined escaper \"html\" disallowed in template"},
      {"Hello, {{html . | print}}!", "predefined escaper \"html\" disallowed in template"},
      {"<div class={{. | html}}>Hello<div>", "predefined escaper \"html\" disallowed in template"},
      {"Hello, {{. | urlquery | html}}!", "predefined escaper \"urlquery\" disallowed in template"},
      {"<script>var a = `${", "ends in a non-text context: {stateJS"},
  };
  for (const Case& c : cases) {
    // When nothing is refused this holds the printed template, which lacks the wanted message, so
    // an accepted template fails the check.
    std::string got = Escaped(c.text);
    EXPECT_NE(got.find(c.want), std::string::npos)
        << c.text << "\n  got:  " << got << "\n  want: " << c.want;
  }
}

// The counterpart of Refusals: branches and loops whose paths all end in contexts that can be
// joined.
TEST(EscapePass, BranchesThatJoin) {
  // An <a left open before a branch does no harm when both paths through the branch leave it alike
  // and the ">" follows before the loop ends. Here {{break}} and {{continue}} stand behind that
  // ">", so they leave in text like the normal end of the body; in Refusals they stand before it.
  // The loop inside the href adds only query text, and the comment inside the tag leaves its
  // context alone.
  const std::vector<std::string> ok{
      "{{if .Cond}}<a>{{else}}<b>{{end}}",
      "{{if .Cond}}<a>{{end}}",
      "{{with .Cond}}<div>{{end}}",
      "{{range .Items}}<a>{{end}}",
      "<a href='/foo?{{range .Items}}&{{.K}}={{.V}}{{end}}'>",
      "{{range .Items}}<a{{if .X}}{{end}}>{{end}}",
      "{{range .Items}}<a{{if .X}}{{end}}>{{continue}}{{end}}",
      "{{range .Items}}<a{{if .X}}{{end}}>{{break}}{{end}}",
      "{{range .Items}}<a{{if .X}}{{end}}>{{if .X}}{{break}}{{end}}{{end}}",
      "<a {{/* a comment */}}title=\"{{.}}\">",
      "<script>{{if true}}var x = 1{{end}}</script>",
  };
  for (const std::string& text : ok) {
    std::string got = Escaped(text);
    // Refusals carry "html/template" with a slash, while the added escapers are spelled
    // _html_template_ with underscores, so a template that was escaped does not match by accident.
    EXPECT_EQ(got.find("html/template"), std::string::npos) << text << "\n  " << got;
  }
}

}  // namespace
}  // namespace tmpl::escape
