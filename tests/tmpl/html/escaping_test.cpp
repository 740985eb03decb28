// Templates executed end to end: for each context, the bytes the reference HTML template
// engine writes for the same template text and data.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pkg/tmpl/html/template.hpp"

namespace tmpl::html {
namespace {

// Builds the set of values that Render hands to every template it runs, so a table row reaches an
// entry by its key, as {{.H}} does for "<Hello>". Many rows in several tests share one entry, so
// changing it changes their expected output too. Some entries matter for what they lack: "E" is an
// empty list and "Z" a null, both of which send a template to its empty case, and no entry may be
// called "Missing", because a row of the Text test reads that key to see an absent one.
Value Data() {
  // The static is built on the first call and then kept, const, for all later rows. Entries made
  // with Value::HTML, Value::JS, Value::URL and the like carry a kind that lets them pass
  // unescaped or less escaped where that kind fits, while a plain Value of the same text gets no
  // such treatment. "JSStr" holds a backslash followed by the letter n, not a line break, which is
  // why rows can tell whether the backslash was kept or doubled. "Big" is large enough to print
  // with an exponent, as 1e+21, so its plus sign reaches the escaper.
  static const Value data = Value(Map{
      {"F", Value(false)},
      {"T", Value(true)},
      {"C", Value("<Cincinnati>")},
      {"G", Value("<Goodbye>")},
      {"H", Value("<Hello>")},
      {"A", Value(List{Value("<a>"), Value("<b>")})},
      {"E", Value(List{})},
      {"N", Value(42)},
      {"Z", Value()},
      {"W", Value::HTML("&iexcl;<b class=\"foo\">Hello</b>, <textarea>O'World</textarea>!")},
      {"JSURL", Value("javascript:alert(1)")},
      {"S", Value("${ asd `` }")},
      {"EndScript", Value("</script><script>alert(1)</script>")},
      {"Q", Value("\"); alert(1); (\"")},
      {"Spaces", Value("x onmouseover=alert(1)")},
      {"Attr", Value("onmouseover")},
      {"Dot", Value("a.b")},
      {"Slash", Value("x/;alert(1);//")},
      {"Float", Value(1.5)},
      {"Big", Value(1e21)},
      {"Inf", Value(std::numeric_limits<double>::infinity())},
      {"Map", Value(Map{{"a", Value(1)}, {"b", Value("<")}})},
      {"HTML", Value::HTML("<b>bold</b>")},
      {"JS", Value::JS("x < y && f()")},
      {"JSStr", Value::JSStr("line\\nq")},
      {"CSS", Value::CSS("color: red")},
      {"URL", Value::URL("javascript:run()")},
      {"Srcset", Value::Srcset("/a.png 1x, /b.png 2x")},
      {"AttrV", Value::HTMLAttr("dir=\"rtl\"")},
  });
  // The return type is a value, so the caller gets its own Value object and the static one stays
  // unchanged between rows.
  return data;
}

// One table entry: Check renders `text` against Data() and compares the result with `want`.
struct Row {
  // Only a label for the failure message; it selects nothing, so renaming a row doesn't change
  // what is tested.
  const char* name;
  std::string text;
  // The whole output, compared byte for byte, so spaces, letter case of hex digits and the
  // spelling of entities all count: &#34; and &quot; are different results here.
  std::string want;
};

// Parses and executes one template and folds both kinds of failure into the returned string. A
// template that doesn't parse gives "parse: " and the message, one that fails while running gives
// "exec: " and the message, so either shows up in Check as an ordinary mismatch with its reason
// visible. Each call parses its text afresh under the name "t", so no row depends on a template
// from an earlier row.
std::string Render(const std::string& text) {
  auto t = Template::Parse("t", text);
  // The result must be tested before it is dereferenced below. Refusals of the escaper also arrive
  // here and not at execution, as RefusalsAtParse shows.
  if (!t) return "parse: " + t.error().message;
  auto out = t->Execute(Data());
  if (!out) return "exec: " + out.error().message;
  return *out;
}

// Runs a table through Render. EXPECT_EQ records a mismatch and lets the loop go on, so one run
// reports each row that differs instead of stopping at the first.
void Check(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    // The rows share this one line, so the row's name and template are added to the message to
    // tell which of them failed.
    EXPECT_EQ(Render(r.text), r.want) << r.name << "\n  template: " << r.text;
  }
}

// Values in plain HTML text. A value is first printed and then escaped, so the list "A" becomes
// [<a> <b>] and then [&lt;a&gt; &lt;b&gt;], and 1e+21 becomes 1e&#43;21. Null and a missing key
// both print nothing. Piping through the predefined html must not escape twice: {{.C | html}}
// gives &lt;Cincinnati&gt;, not &amp;lt;Cincinnati&amp;gt;.
TEST(Escaping, Text) {
  // A literal < counts as a tag only if the template text itself goes on with a name. In
  // <{{"script"}}> an action follows it, so it is written as &lt; and the value can't name an
  // element, while in <h{{3}}> the name has already begun and the value completes it to <h3>.
  // Removing comments must not create a tag either: "a<<!-- --><!-- -->b" would leave "<b" behind,
  // so the result is a&lt;b. In "split comment" the branches close the same comment separately,
  // and both end in text.
  Check({
      {"plain", "{{.H}}", "&lt;Hello&gt;"},
      {"if", "{{if .T}}Hello{{end}}, {{.C}}!", "Hello, &lt;Cincinnati&gt;!"},
      {"else", "{{if .F}}{{.H}}{{else}}{{.G}}{{end}}!", "&lt;Goodbye&gt;!"},
      {"html predefined", "Hello, {{.C | html}}!", "Hello, &lt;Cincinnati&gt;!"},
      {"html predefined call", "Hello, {{html .C}}!", "Hello, &lt;Cincinnati&gt;!"},
      {"variable", "{{with .C}}{{$msg := .}}Hello, {{$msg}}!{{end}}", "Hello, &lt;Cincinnati&gt;!"},
      {"assignment in if", "{{if $x := .H}}{{$x}}{{end}}", "&lt;Hello&gt;"},
      {"with else", "{{with .E}}{{.}}{{else}}{{.H}}{{end}}", "&lt;Hello&gt;"},
      {"range", "{{range .A}}{{.}}{{end}}", "&lt;a&gt;&lt;b&gt;"},
      {"range else", "{{range .E}}{{.}}{{else}}{{.H}}{{end}}", "&lt;Hello&gt;"},
      {"bool", "{{.T}}", "true"},
      {"null", "{{.Z}}", ""},
      {"missing key", "[{{.Missing}}]", "[]"},
      {"int", "{{.N}}", "42"},
      {"float", "{{.Float}}", "1.5"},
      // A float's '+' is escaped like any other: numbers take no shortcut past the escaper.
      {"float with exponent", "{{.Big}}", "1e&#43;21"},
      // The same data entry written in every pass of a loop, among other values.
      {"data entry in a loop",
       "{{range $i, $e := .A}}<a href=\"/x?q={{$.C}}&i={{$i}}\" "
       "title=\"{{$.H}}\">{{$e}}{{$.H}}</a>{{end}}",
       "<a href=\"/x?q=%3cCincinnati%3e&i=0\" title=\"&lt;Hello&gt;\">&lt;a&gt;&lt;Hello&gt;</a>"
       "<a href=\"/x?q=%3cCincinnati%3e&i=1\" title=\"&lt;Hello&gt;\">&lt;b&gt;&lt;Hello&gt;</a>"},
      {"infinity", "{{.Inf}}", "&#43;Inf"},
      {"float in attribute", "<b title=\"{{.Big}} {{.Float}}\">", "<b title=\"1e&#43;21 1.5\">"},
      {"float in unquoted attribute", "<b title={{.Inf}}>", "<b title=&#43;Inf>"},
      {"float in URL path and query", "<a href=\"/{{.Big}}?q={{.Big}}&f={{.Float}}\">",
       "<a href=\"/1e&#43;21?q=1e%2b21&f=1.5\">"},
      {"list", "{{.A}}", "[&lt;a&gt; &lt;b&gt;]"},
      {"quotes and plus", "{{\"'\\\"&+\"}}", "&#39;&#34;&amp;&#43;"},
      {"printf", "{{printf \"%s!\" .H}}", "&lt;Hello&gt;!"},
      {"print", "{{print .H .N}}", "&lt;Hello&gt;42"},
      {"len", "{{len .A}}", "2"},
      {"trusted html", "{{.W}}",
       "&iexcl;<b class=\"foo\">Hello</b>, <textarea>O'World</textarea>!"},
      {"trusted js in text", "{{.JS}}", "x &lt; y &amp;&amp; f()"},
      {"trusted attr in text", "{{.AttrV}}", "dir=&#34;rtl&#34;"},
      {"trusted css in text", "{{.CSS}}", "color: red"},
      {"lone less-than", "a < b", "a &lt; b"},
      {"two less-thans", "a << b", "a &lt;&lt; b"},
      {"comment after less-than", "<<!-- -->!--", "&lt;!--"},
      {"comments removed", "a<<!-- --><!-- -->b", "a&lt;b"},
      {"doctype kept", "<!DOCTYPE html>Hello", "<!DOCTYPE html>Hello"},
      {"doctype any case", "<!doCtYPE htMl>Hello", "<!doCtYPE htMl>Hello"},
      {"no doctype injection", "<!{{\"DOCTYPE\"}}", "&lt;!DOCTYPE"},
      {"html comment", "<b>Hello, <!-- name of world -->{{.C}}</b>",
       "<b>Hello, &lt;Cincinnati&gt;</b>"},
      {"action in comment", "<p><!-- {{.H}} --></p>", "<p></p>"},
      {"split comment",
       "<b>Hello, <!-- name of {{if .T}}city -->{{.C}}{{else}}world -->{{.W}}{{end}}</b>",
       "<b>Hello, &lt;Cincinnati&gt;</b>"},
      {"no tag injection", "{{\"10$\"}}<{{\"script src,evil.org/pwnd.js\"}}...",
       "10$&lt;script src,evil.org/pwnd.js..."},
      {"no comment injection", "<{{\"!--\"}}", "&lt;!--"},
      {"no special element by name", "<{{\"script\"}}>{{\"doEvil()\"}}</{{\"script\"}}>",
       "&lt;script>doEvil()&lt;/script>"},
      {"dynamic element name", "<h{{3}}><table><t{{\"head\"}}>...</h{{3}}>",
       "<h3><table><thead>...</h3>"},
      {"html predefined on quotes", "{{.Q | html}}", "&#34;); alert(1); (&#34;"},
  });
}

// Inside textarea and title a browser decodes entities but reads no tags other than the end tag.
// Trusted HTML therefore keeps its existing entities and has its markup turned into text: &iexcl;
// stays as it is, not &amp;iexcl;, while <b becomes &lt;b.
TEST(Escaping, RCDATA) {
  // In "no end tag injection" the < comes from the template and "/textarea " from the value.
  // Neither is an end tag alone, but joined they would close the element, so the literal < is
  // written as &lt;.
  Check({
      {"trusted html in textarea", "<textarea>{{.W}}</textarea>",
       "<textarea>&iexcl;&lt;b class=&#34;foo&#34;&gt;Hello&lt;/b&gt;, "
       "&lt;textarea&gt;O&#39;World&lt;/textarea&gt;!</textarea>"},
      {"range in textarea", "<textarea>{{range .A}}{{.}}{{end}}</textarea>",
       "<textarea>&lt;a&gt;&lt;b&gt;</textarea>"},
      {"no end tag injection", "<textarea><{{\"/textarea \"}}...</textarea>",
       "<textarea>&lt;/textarea ...</textarea>"},
      {"title", "<title>{{.H}}</title>", "<title>&lt;Hello&gt;</title>"},
      {"title text and trusted html", "<title>a < b {{.HTML}}</title>",
       "<title>a &lt; b &lt;b&gt;bold&lt;/b&gt;</title>"},
  });
}

// How a value is escaped depends on the quotes around it. Without quotes a space would end the
// value, so "x onmouseover=alert(1)" becomes x&#32;onmouseover&#61;alert(1). An empty unquoted
// value is replaced by ZgotmplZ, since otherwise what follows could be read as the value; between
// quotes a null is simply "". Trusted HTML loses its tags here but keeps its entities, so
// "<b>bold</b>" becomes bold.
TEST(Escaping, Attributes) {
  // A name from data is accepted only where its attribute takes plain text: "Title" passes as
  // title, while "onchange", "sTyle" and "src" become ZgotmplZ, because their values would need
  // script, style or URL rules. With on{{"load"}} the template text already marks a handler, so
  // the name passes and the value inside alert() is written as a script string. In "optional
  // attributes" each branch opens and closes its own quotes, so both end at the same place in the
  // tag; no space precedes title= in the output because the template has none.
  Check({
      {"unquoted after others", "<a b=1 c={{.H}}>", "<a b=1 c=&lt;Hello&gt;>"},
      {"double quoted", "<p title=\"{{.H}}\">", "<p title=\"&lt;Hello&gt;\">"},
      {"single quoted", "<p title='{{.Q}}'>", "<p title='&#34;); alert(1); (&#34;'>"},
      {"unquoted with spaces and =", "<p title={{.Spaces}}>",
       "<p title=x&#32;onmouseover&#61;alert(1)>"},
      {"unquoted empty", "<p title={{\"\"}}>", "<p title=ZgotmplZ>"},
      {"unquoted null", "<p title={{.Z}}>", "<p title=ZgotmplZ>"},
      {"unquoted empty url", "<p href={{.Z}}>", "<p href=ZgotmplZ>"},
      {"quoted null", "<p name=\"{{.Z}}\">", "<p name=\"\">"},
      {"trusted html stripped", "<div title=\"{{.W}}\">",
       "<div title=\"&iexcl;Hello, O&#39;World!\">"},
      {"trusted html unquoted", "<p title={{.W}}>", "<p title=&iexcl;Hello,&#32;O&#39;World!>"},
      {"trusted html bold", "<p title=\"{{.HTML}}\">", "<p title=\"bold\">"},
      {"slash separates attributes", "<p/title=\"{{.H}}\">", "<p/title=\"&lt;Hello&gt;\">"},
      {"name from data refused", "<p {{.Attr}}=\"x\">", "<p ZgotmplZ=\"x\">"},
      {"trusted attribute", "<p {{.AttrV}}>", "<p dir=\"rtl\">"},
      {"name lower-cased", "<p {{\"Title\"}}=\"x\">", "<p title=\"x\">"},
      {"empty name", "<input checked {{\"\"}}=\"Whose value am I?\">",
       "<input checked ZgotmplZ=\"Whose value am I?\">"},
      {"event handler name", "<input {{\"onchange\"}}=\"{{\"doEvil()\"}}\">",
       "<input ZgotmplZ=\"doEvil()\">"},
      {"style name", "<div {{\"sTyle\"}}=\"{{\"color: expression(alert(1337))\"}}\">",
       "<div ZgotmplZ=\"color: expression(alert(1337))\">"},
      {"url name", "<img {{\"src\"}}=\"{{\"javascript:doEvil()\"}}\">",
       "<img ZgotmplZ=\"javascript:doEvil()\">"},
      {"handler name completed", "<img on{{\"load\"}}=\"alert({{\"loaded\"}})\">",
       "<img onload=\"alert(&#34;loaded&#34;)\">"},
      {"conditional valueless", "<input{{if .T}} checked{{end}} name=n>", "<input checked name=n>"},
      {"conditional dynamic valueless", "<input{{if .T}} {{\"checked\"}}{{end}} name=n>",
       "<input checked name=n>"},
      {"conditional dynamic valueless 2", "<input {{if .T}}{{\"checked\"}} {{end}}name=n>",
       "<input checked name=n>"},
      {"optional attributes",
       "<img class=\"{{\"iconClass\"}}\"{{if .T}} id=\"{{\"<iconId>\"}}\"{{end}} src="
       "{{if .T}}\"?{{\"<iconPath>\"}}\"{{else}}\"images/cleardot.gif\"{{end}}"
       "{{if .T}}title=\"{{\"<title>\"}}\"{{end}} alt=\""
       "{{if .T}}{{\"<alt>\"}}{{else}}{{if .F}}{{\"<title>\"}}{{end}}{{end}}\">",
       "<img class=\"iconClass\" id=\"&lt;iconId&gt;\" "
       "src=\"?%3ciconPath%3e\"title=\"&lt;title&gt;\" "
       "alt=\"&lt;alt&gt;\">"},
      {"html predefined in attr", "<p title=\"{{.H | html}}\">", "<p title=\"&lt;Hello&gt;\">"},
      {"meta content", "<meta http-equiv=\"refresh\" content=\"{{.N}}; url=/x\">",
       "<meta http-equiv=\"refresh\" content=\"42; url=/x\">"},
  });
}

TEST(Escaping, URLs) {
  // A trusted URL skips the scheme check but is still normalised, so its parentheses become %28
  // and %29. The predefined urlquery writes upper-case hex, %3C, and its output isn't encoded a
  // second time. In srcdoc the value is escaped once for the inner document and once for the
  // attribute: < becomes &lt; and then &amp;lt;. A refresh meta tag is also checked when the value
  // itself brings the target: "5; url=/next" passes and "0;url=javascript:alert(1)" doesn't, while
  // descriptive contents such as "3, 2, 1: go" keep their colons.
  Check({
      {"constant in query", "<a href=\"/search?q={{\"'a<b'\"}}\">",
       "<a href=\"/search?q=%27a%3cb%27\">"},
      {"relative start", "<a href='{{\"/foo/bar?a=b&c=d\"}}'>", "<a href='/foo/bar?a=b&amp;c=d'>"},
      {"absolute start", "<a href='{{\"http://example.com/foo/bar?a=b&c=d\"}}'>",
       "<a href='http://example.com/foo/bar?a=b&amp;c=d'>"},
      {"protocol relative", "<a href='{{\"//example.com:8000/foo/bar?a=b&c=d\"}}'>",
       "<a href='//example.com:8000/foo/bar?a=b&amp;c=d'>"},
      {"path relative with colon", "<a href=\"{{\"/javascript:80/foo/bar\"}}\">",
       "<a href=\"/javascript:80/foo/bar\">"},
      {"javascript refused", "<a href='{{\"javascript:alert(%22pwned%22)\"}}'>",
       "<a href='#ZgotmplZ'>"},
      {"javascript after spaces", "<a href='  {{\"javascript:alert(%22pwned%22)\"}}'>",
       "<a href='  #ZgotmplZ'>"},
      {"javascript from data", "<a href=\"{{.JSURL}}\">", "<a href=\"#ZgotmplZ\">"},
      {"javascript unquoted", "<a href={{.JSURL}}>", "<a href=#ZgotmplZ>"},
      {"javascript after slash separator", "<a/href=\"{{.JSURL}}\">", "<a/href=\"#ZgotmplZ\">"},
      {"javascript upper-case attribute", "<a HREF=\"{{.JSURL}}\">", "<a HREF=\"#ZgotmplZ\">"},
      {"javascript in form action", "<form action=\"{{.JSURL}}\">", "<form action=\"#ZgotmplZ\">"},
      {"javascript in data-url", "<a data-url=\"{{.JSURL}}\">", "<a data-url=\"#ZgotmplZ\">"},
      {"javascript in xlink:href", "<a xlink:href=\"{{.JSURL}}\">", "<a xlink:href=\"#ZgotmplZ\">"},
      {"mailto unquoted",
       "<a href={{\"mailto:Muhammed \\\"The Greatest\\\" Ali <m.ali@example.com>\"}}>",
       "<a href=mailto:Muhammed%20%22The%20Greatest%22%20Ali%20%3cm.ali@example.com%3e>"},
      {"host from data", "<a href='http://{{\"javascript:80\"}}/foo'>",
       "<a href='http://javascript:80/foo'>"},
      {"query", "<a href='/search?q={{.H}}'>", "<a href='/search?q=%3cHello%3e'>"},
      {"fragment", "<a href='/faq#{{.H}}'>", "<a href='/faq#%3cHello%3e'>"},
      {"parts", "<a href=\"http://x/{{.H}}?q={{.H}}#{{.H}}\">",
       "<a href=\"http://x/%3cHello%3e?q=%3cHello%3e#%3cHello%3e\">"},
      {"query reserved", "<a href=\"/q?a={{\"a b&c=d\"}}\">", "<a href=\"/q?a=a%20b%26c%3dd\">"},
      {"branch", "<a href=\"{{if .F}}/foo?a=b{{else}}/bar{{end}}\">", "<a href=\"/bar\">"},
      {"branch conflict moot", "<a href=\"{{if .T}}/foo?a={{else}}/bar#{{end}}{{.C}}\">",
       "<a href=\"/foo?a=%3cCincinnati%3e\">"},
      {"trusted url", "<a href=\"{{.URL}}\">", "<a href=\"javascript:run%28%29\">"},
      {"trusted url in query", "<a href=\"/x?q={{.URL}}\">",
       "<a href=\"/x?q=javascript:run%28%29\">"},
      {"trusted html as url", "<a href=\"{{.HTML}}\">", "<a href=\"%3cb%3ebold%3c/b%3e\">"},
      {"urlquery at start", "<a href=\"{{.H | urlquery}}\">", "<a href=\"%3CHello%3E\">"},
      {"urlquery in query", "<a href=\"?q={{.H | urlquery}}\">", "<a href=\"?q=%3CHello%3E\">"},
      {"urlquery call", "<a href=\"?q={{urlquery .H .N}}\">", "<a href=\"?q=%3CHello%3E42\">"},
      {"meta refresh javascript", "<meta http-equiv=\"refresh\" content=\"0; url={{.JSURL}}\">",
       "<meta http-equiv=\"refresh\" content=\"0; url=#ZgotmplZ\">"},
      // The browser decodes srcdoc and reads a document from it: a value arrives as text.
      {"srcdoc value", "<iframe srcdoc=\"{{.H}}\"></iframe>",
       "<iframe srcdoc=\"&amp;lt;Hello&amp;gt;\"></iframe>"},
      {"srcdoc unquoted value", "<iframe srcdoc={{.H}}>", "<iframe srcdoc=&amp;lt;Hello&amp;gt;>"},
      {"srcdoc value after text", "<iframe srcdoc=\"Hi, {{.H}}! <b>x</b>\">",
       "<iframe srcdoc=\"Hi, &amp;lt;Hello&amp;gt;! <b>x</b>\">"},
      {"srcdoc trusted html", "<iframe srcdoc=\"{{.W}}\">",
       "<iframe srcdoc=\"&amp;iexcl;&lt;b class=&#34;foo&#34;&gt;Hello&lt;/b&gt;, "
       "&lt;textarea&gt;O&#39;World&lt;/textarea&gt;!\">"},
      {"srcdoc markup in one branch", "<iframe srcdoc=\"{{if .T}}<hr>{{end}}\">",
       "<iframe srcdoc=\"<hr>\">"},
      {"meta refresh relative",
       "<meta http-equiv=\"refresh\" content=\"0; URL={{\"/next?a=b&c\"}}\">",
       "<meta http-equiv=\"refresh\" content=\"0; URL=/next?a=b&amp;c\">"},
      {"meta refresh url after spaces",
       "<meta http-equiv=\"refresh\" content=\"0;url = {{.JSURL}}\">",
       "<meta http-equiv=\"refresh\" content=\"0;url = #ZgotmplZ\">"},
      {"meta refresh url after a tab",
       "<meta http-equiv=\"refresh\" content=\"0;url\t={{.JSURL}}\">",
       "<meta http-equiv=\"refresh\" content=\"0;url\t=#ZgotmplZ\">"},
      {"meta refresh url without url=", "<meta http-equiv=\"refresh\" content=\"0; {{.JSURL}}\">",
       "<meta http-equiv=\"refresh\" content=\"0; #ZgotmplZ\">"},
      {"meta refresh carried by the value",
       "<meta http-equiv=\"refresh\" content=\"{{\"0;url=javascript:alert(1)\"}}\">",
       "<meta http-equiv=\"refresh\" content=\"#ZgotmplZ\">"},
      {"meta refresh value without url=",
       "<meta http-equiv=\"refresh\" content=\"{{\"1, JavaScript:alert(1)\"}}\">",
       "<meta http-equiv=\"refresh\" content=\"#ZgotmplZ\">"},
      {"meta refresh value after text",
       "<meta http-equiv=\"refresh\" content=\"x {{\"URL = 'data:x'\"}}\">",
       "<meta http-equiv=\"refresh\" content=\"x #ZgotmplZ\">"},
      {"meta refresh value to a page",
       "<meta http-equiv=\"refresh\" content=\"{{\"5; url=/next\"}}\">",
       "<meta http-equiv=\"refresh\" content=\"5; url=/next\">"},
      {"meta content text", "<meta http-equiv=\"refresh\" content=\"{{\"asd: 123\"}}\">",
       "<meta http-equiv=\"refresh\" content=\"asd: 123\">"},
      {"meta title with a count",
       "<meta property=\"og:title\" content=\"{{\"3 Ways: to do, 2: it\"}}\">",
       "<meta property=\"og:title\" content=\"3 Ways: to do, 2: it\">"},
      {"meta countdown title", "<meta name=\"description\" content=\"{{\"3, 2, 1: go\"}}\">",
       "<meta name=\"description\" content=\"3, 2, 1: go\">"},
  });
}

// A srcset is a list of candidates separated by commas, and a plain value is split and checked
// piece by piece. In "/not-an-image#,javascript:alert(1)" the first candidate stays and only the
// second becomes #ZgotmplZ; checking the value as one URL would see a harmless path at the front
// and miss the second.
TEST(Escaping, Srcset) {
  // What follows a candidate's URL is checked as well: in "/b c.png 2x" the space ends the URL at
  // /b, and "c.png 2x" is no plain width or density, so the whole candidate is replaced, its
  // leading space included. Empty candidates are no error, as ",,,," shows. A trusted Srcset
  // passes unchanged, while a trusted URL is one candidate and is normalised as in href.
  Check({
      {"bad url in second place", "<img srcset=\"{{\"/not-an-image#,javascript:alert(1)\"}}\">",
       "<img srcset=\"/not-an-image#,#ZgotmplZ\">"},
      {"javascript candidate", "<img srcset=\"{{.JSURL}} 1x\">", "<img srcset=\"#ZgotmplZ 1x\">"},
      {"trusted srcset", "<img srcset=\"{{.Srcset}}\">", "<img srcset=\"/a.png 1x, /b.png 2x\">"},
      {"bad metadata", "<img srcset=\"{{\"/a.png 1x, /b c.png 2x\"}}\">",
       "<img srcset=\"/a.png 1x,#ZgotmplZ\">"},
      {"only commas", "<img srcset={{\",,,,\"}}>", "<img srcset=,,,,>"},
      {"trusted url", "<img srcset=\"{{.URL}}\">", "<img srcset=\"javascript:run%28%29\">"},
      {"later candidate", "<img srcset=\"/a.png 1x, {{.H}} 2x\">",
       "<img srcset=\"/a.png 1x, %3cHello%3e 2x\">"},
  });
}

TEST(Escaping, Scripts) {
  // A slash may start a regular expression or divide, and the code before it decides. After return
  // or the ) of an if it starts a pattern, so "a.b" is written a\.b; after x.yield, a property, it
  // divides, so 42 is written as a number. An empty pattern becomes (?:), since // would start a
  // comment. The script's type matters too: a first type of text/template makes the content HTML
  // text, but a type built by an action, or present in one branch only, leaves it treated as
  // script.
  Check({
      {"string value in handler", "<button onclick='alert({{.H}})'>",
       "<button onclick='alert(&#34;\\u003cHello\\u003e&#34;)'>"},
      {"number value", "<button onclick='alert({{.N}})'>", "<button onclick='alert( 42 )'>"},
      {"bool value", "<button onclick='alert({{.T}})'>", "<button onclick='alert( true )'>"},
      {"null value", "<button onclick='alert(typeof{{.Z}})'>",
       "<button onclick='alert(typeof null )'>"},
      {"list value in handler", "<button onclick='alert({{.A}})'>",
       "<button onclick='alert([&#34;\\u003ca\\u003e&#34;,&#34;\\u003cb\\u003e&#34;])'>"},
      {"list value in script", "<script>alert({{.A}})</script>",
       "<script>alert([\"\\u003ca\\u003e\",\"\\u003cb\\u003e\"])</script>"},
      {"html predefined merged", "<button onclick='alert({{.A | html}})'>",
       "<button onclick='alert([&#34;\\u003ca\\u003e&#34;,&#34;\\u003cb\\u003e&#34;])'>"},
      {"string in entity quotes", "<button onclick='alert(&quot;{{.H}}&quot;)'>",
       "<button onclick='alert(&quot;\\u003cHello\\u003e&quot;)'>"},
      {"urlquery then js", "<button onclick='alert({{.C | urlquery}})'>",
       "<button onclick='alert(&#34;%3CCincinnati%3E&#34;)'>"},
      {"regexp in handler", "<button onclick='alert(/{{\"foo+bar\"}}/.test(\"\"))'>",
       "<button onclick='alert(/foo\\u002bbar/.test(\"\"))'>"},
      {"empty regexp", "<script>alert(/{{\"\"}}/.test(\"\"));</script>",
       "<script>alert(/(?:)/.test(\"\"));</script>"},
      {"ambiguous but unused", "<script>{{if true}}var x = 1{{end}}</script>",
       "<script>var x = 1</script>"},
      {"trusted html as js value", "<button onclick=\"alert({{.W}})\">",
       "<button onclick=\"alert(&#34;\\u0026iexcl;\\u003cb "
       "class=\\&#34;foo\\&#34;\\u003eHello\\u003c\\/b\\u003e, "
       "\\u003ctextarea\\u003eO&#39;World\\u003c\\/textarea\\u003e!&#34;)\">"},
      {"end tag in string value", "<script>var s = \"{{.EndScript}}\";</script>",
       "<script>var s = "
       "\"\\u003c\\/script\\u003e\\u003cscript\\u003ealert(1)\\u003c\\/script\\u003e\";</script>"},
      {"end tag as value", "<script>var s = {{.EndScript}};</script>",
       "<script>var s = "
       "\"\\u003c\\/script\\u003e\\u003cscript\\u003ealert(1)\\u003c\\/script\\u003e\";</script>"},
      {"quotes as handler value", "<a onclick=\"f({{.Q}})\">",
       "<a onclick=\"f(&#34;\\&#34;); alert(1); (\\&#34;&#34;)\">"},
      {"quotes in handler string", "<a onclick='f(\"{{.Q}}\")'>",
       "<a onclick='f(\"\\u0022); alert(1); (\\u0022\")'>"},
      {"trusted js", "<script>var x = {{.JS}};</script>", "<script>var x = x < y && f();</script>"},
      {"trusted js string as value", "<script>var x = {{.JSStr}};</script>",
       "<script>var x = \"line\\nq\";</script>"},
      {"trusted js string in string", "<script>var x = '{{.JSStr}}';</script>",
       "<script>var x = 'line\\nq';</script>"},
      {"trusted js in string", "<script>var x = '{{.JS}}';</script>",
       "<script>var x = 'x \\u003c y \\u0026\\u0026 f()';</script>"},
      {"trusted html value", "<script>var x = {{.HTML}};</script>",
       "<script>var x = \"\\u003cb\\u003ebold\\u003c\\/b\\u003e\";</script>"},
      {"float value", "<script>var x = {{.Float}};</script>", "<script>var x =  1.5 ;</script>"},
      {"map value", "<script>var x = {{.Map}};</script>",
       "<script>var x = {\"a\":1,\"b\":\"\\u003c\"};</script>"},
      {"regexp value", "<script>var r = /{{.Dot}}/;</script>", "<script>var r = /a\\.b/;</script>"},
      {"regexp after return", "<script>function f(){return /{{.Dot}}/}</script>",
       "<script>function f(){return /a\\.b/}</script>"},
      {"division after property yield", "<script>x.yield /{{.N}}/ 2</script>",
       "<script>x.yield / 42 / 2</script>"},
      {"regexp after brace", "<script>if (a) {/{{.Dot}}/.test(b)}</script>",
       "<script>if (a) {/a\\.b/.test(b)}</script>"},
      {"regexp after block", "<script>function f() {}/{{.Dot}}/.test(x)</script>",
       "<script>function f() {}/a\\.b/.test(x)</script>"},
      {"regexp after a condition", "<script>if (x) /{{.Slash}}/.test(y)</script>",
       "<script>if (x) /x\\/;alert\\(1\\);\\/\\//.test(y)</script>"},
      {"regexp after await", "<script>async function f() { await /{{.Slash}}/ }</script>",
       "<script>async function f() { await /x\\/;alert\\(1\\);\\/\\// }</script>"},
      {"division after a private name", "<script>class A { f() { this.#yield / {{.N}} } }</script>",
       "<script>class A { f() { this.#yield /  42  } }</script>"},
      {"slashes of a value taken for a division", "<script>f(x) /{{.Slash}}/</script>",
       "<script>f(x) /\"x\\/;alert(1);\\/\\/\"/</script>"},
      {"division", "<script>var x = a / {{.N}} / 2</script>",
       "<script>var x = a /  42  / 2</script>"},
      {"blank type", "<script type=\"\">var x = {{.H}}</script>",
       "<script type=\"\">var x = \"\\u003cHello\\u003e\"</script>"},
      {"module type", "<script type=\"module\">var x = {{.N}}</script>",
       "<script type=\"module\">var x =  42 </script>"},
      {"json type", "<script type=\"application/ld+json\">{{.Map}}</script>",
       "<script type=\"application/ld+json\">{\"a\":1,\"b\":\"\\u003c\"}</script>"},
      {"non script type", "<script type=\"text/template\">{{.H}}</script>",
       "<script type=\"text/template\">&lt;Hello&gt;</script>"},
      {"handler after slash", "<svg/onload={{.Dot}}>", "<svg/onload=&#34;a.b&#34;>"},
      {"second type ignored", "<script type=\"module\" type=\"text/template\">{{.H}}</script>",
       "<script type=\"module\" type=\"text/template\">\"\\u003cHello\\u003e\"</script>"},
      {"type split by a comment", "<script type=\"text/java{{/* c */}}script\">{{.H}}</script>",
       "<script type=\"text/javascript\">\"\\u003cHello\\u003e\"</script>"},
      {"type from an action", "<script type=\"{{.Dot}}text/template\">{{.H}}</script>",
       "<script type=\"a.btext/template\">\"\\u003cHello\\u003e\"</script>"},
      {"unquoted type from an action", "<script type={{.Dot}} type=text/template>{{.H}}</script>",
       "<script type=a.b type=text/template>\"\\u003cHello\\u003e\"</script>"},
      {"type in one branch",
       "<script {{if .T}}type=\"module\"{{end}} type=text/template>{{.H}}</script>",
       "<script type=\"module\" type=text/template>\"\\u003cHello\\u003e\"</script>"},
  });
}

TEST(Escaping, TemplateLiterals) {
  // Braces have to be counted to know where a substitution ends. In `${ {a: {{.N}}} }{{.H}}` the
  // first } after the number closes the object and the next one closes the substitution, so {{.H}}
  // is literal text again and gets no quotes. Trust in a script string doesn't carry over to
  // backquotes: the backslash of "JSStr" is doubled.
  Check({
      {"specials", "<script>var a = `{{.S}}`</script>",
       "<script>var a = `\\u0024\\u007b asd \\u0060\\u0060 \\u007d`</script>"},
      {"nested literal", "<script>var a = `${ `{{.S}}` }`</script>",
       "<script>var a = `${ `\\u0024\\u007b asd \\u0060\\u0060 \\u007d` }`</script>"},
      {"value in substitution", "<script>var a = `${ {{.H}} }`</script>",
       "<script>var a = `${ \"\\u003cHello\\u003e\" }`</script>"},
      {"braces inside substitution", "<script>var a = `${ {a: {{.N}}} }{{.H}}`</script>",
       "<script>var a = `${ {a:  42 } }\\u003cHello\\u003e`</script>"},
      {"string inside substitution", "<script>var a = `x${ \"{{.S}}\" }y`</script>",
       "<script>var a = `x${ \"${ asd \\u0060\\u0060 }\" }y`</script>"},
      {"trusted js string ignored", "<script>`{{.JSStr}}`</script>",
       "<script>`line\\\\nq`</script>"},
  });
}

// Removing a comment must not change how the script parses. A block comment that spans lines
// leaves a line break, because a line break after break ends the statement: "break\nfoo(...)" is
// two statements, whereas "break foo" would name a label. A block comment on one line leaves a
// space, which keeps the words on either side apart, and a line comment leaves the line break that
// ended it.
TEST(Escaping, ScriptCommentsAndSpecialTags) {
  Check({
      {"line comment",
       "<script>for (;;) { if (c()) break// foo not a label\nfoo({{.T}});}</script>",
       "<script>for (;;) { if (c()) break\nfoo( true );}</script>"},
      {"multi-line block comment",
       "<script>for (;;) { if (c()) break/* foo not a label\n */foo({{.T}});}</script>",
       "<script>for (;;) { if (c()) break\nfoo( true );}</script>"},
      {"single-line block comment",
       "<script>for (;;) {\nif (c()) break/* foo a label */foo;x({{.T}});}</script>",
       "<script>for (;;) {\nif (c()) break foo;x( true );}</script>"},
      {"block comment before division", "<script>var a/*b*//c\nd</script>",
       "<script>var a /c\nd</script>"},
      {"mixed comments", "<script>var a/*b*///c\nd</script>", "<script>var a \nd</script>"},
      {"html-like comments", "<script>before <!-- beep\nbetween\nbefore-->boop\n</script>",
       "<script>before \nbetween\nbefore\n</script>"},
      {"hashbang", "<script>#! beep\n</script>", "<script>\n</script>"},
      {"open comment then value", "<script><!-- x\n{{.N}}</script>", "<script>\n 42 </script>"},
      {"close comment then value", "<script>a = 1\n--> comment\n{{.N}}</script>",
       "<script>a = 1\n\n 42 </script>"},
      {"special tags in string",
       "<script>var a = \"asd < 123 <!-- 456 < fgh <script jkl < 789 </script\"</script>",
       "<script>var a = \"asd < 123 \\x3C!-- 456 < fgh \\x3Cscript jkl < 789 "
       "\\x3C/script\"</script>"},
      {"special tags mixed case", "<script>var a = \"<!-- <ScripT </ScripT\"</script>",
       "<script>var a = \"\\x3C!-- \\x3CScripT \\x3C/ScripT\"</script>"},
      {"special tags in regexp", "<script>var a = /<!-- <ScripT </ScripT/</script>",
       "<script>var a = /\\x3C!-- \\x3CScripT \\x3C/ScripT/</script>"},
      {"script tags around a value in a string",
       "<script>var s = \"<script>{{.H}}</script>\";</script>",
       "<script>var s = \"\\x3Cscript>\\u003cHello\\u003e\\x3C/script>\";</script>"},
      {"end tag in line comment", "<script>f() // x</script><a href=\"{{.JSURL}}\">",
       "<script>f() </script><a href=\"#ZgotmplZ\">"},
      {"end tag in block comment", "<script>f() /* x</script>{{.H}}",
       "<script>f()   </script>&lt;Hello&gt;"},
      {"end tag in regexp", "<script>var r = /</script>/;</script>",
       "<script>var r = /\\x3C/script>/;</script>"},
      {"handler block comment", "<a onclick=\"f(&quot;&quot;); /* alert({{.H}}) */\">",
       "<a onclick=\"f(&quot;&quot;); /* alert() */\">"},
      {"handler line comment", "<a onclick=\"// alert({{.G}})\">", "<a onclick=\"// alert()\">"},
      {"style attr block comment", "<a style=\"/* color: {{.H}} */\">",
       "<a style=\"/* color:  */\">"},
      {"style attr line comment", "<a style=\"// color: {{.G}}\">", "<a style=\"// color: \">"},
      {"comments flush with start",
       "<!--{{.}}--><script>/*{{.}}*///{{.}}\n</script><style>/*{{.}}*///{{.}}\n</style>"
       "<a onclick='/*{{.}}*///{{.}}' style='/*{{.}}*///{{.}}'>",
       "<script> \n</script><style> \n</style><a onclick='/**///' style='/**///'>"},
      {"css comments", "<style>p// paragraph\n{border: 1px/* color */{{\"#00f\"}}}</style>",
       "<style>p\n{border: 1px #00f}</style>"},
  });
}

// A bare value in CSS is filtered, not escaped: it passes whole or is replaced by ZgotmplZ. Names,
// sizes, colours and selectors such as "2em", "#8ff" and "p" pass, while
// "expression(alert(1337))", "a>b" and "red<" don't. Spelling a word with escapes, a zero byte or
// a comment in the middle doesn't help it through. Trusted CSS passes as written, but trusted HTML
// is refused like other unsuitable text.
TEST(Escaping, Styles) {
  // Inside url( ), and in a string whose literal text already looks like a URL, values are
  // percent-encoded: O'Reilly becomes O%27Reilly. In other strings they get CSS hex escapes, where
  // a space must end the escape if the next character could be read as part of it. So "(1" becomes
  // \28 1, since \281 would be another character, while "'R" becomes \27Reilly with no space
  // because R is no hex digit. At the end of a value the space is added too, as the next character
  // isn't known there.
  Check({
      {"keyword", "<p style=\"dir: {{\"ltr\"}}\">", "<p style=\"dir: ltr\">"},
      {"property names", "<p style=\"border-{{\"left\"}}: 0; border-{{\"right\"}}: 1in\">",
       "<p style=\"border-left: 0; border-right: 1in\">"},
      {"expression refused", "<p style=\"width: {{\"expression(alert(1337))\"}}\">",
       "<p style=\"width: ZgotmplZ\">"},
      {"selector", "<style>{{\"p\"}} { color: pink }</style>", "<style>p { color: pink }</style>"},
      {"id", "<style>p{{\"#my-ID\"}} { font: Arial }</style>",
       "<style>p#my-ID { font: Arial }</style>"},
      {"class", "<style>p{{\".my_class\"}} { font: Arial }</style>",
       "<style>p.my_class { font: Arial }</style>"},
      {"quantities", "<a style=\"left: {{\"2em\"}}; top: {{0}}\">",
       "<a style=\"left: 2em; top: 0\">"},
      {"percent unquoted", "<table style=width:{{\"100%\"}}>", "<table style=width:100%>"},
      {"colours", "<p style=\"color: {{\"#8ff\"}}; background: {{\"#000\"}}\">",
       "<p style=\"color: #8ff; background: #000\">"},
      {"obfuscated expression",
       "<p style=\"width: {{\"  e\\\\78preS\\x00Sio/**/n(alert(1337))\"}}\">",
       "<p style=\"width: ZgotmplZ\">"},
      {"moz binding", "<p style=\"{{\"-moz-binding(alert(1337))\"}}: ...\">",
       "<p style=\"ZgotmplZ: ...\">"},
      {"font name string", "<p style='font-family: \"{{\"Times New Roman\"}}\"'>",
       "<p style='font-family: \"Times New Roman\"'>"},
      {"two font name strings",
       "<p style='font-family: \"{{\"Times New Roman\"}}\", \"{{\"sans-serif\"}}\"'>",
       "<p style='font-family: \"Times New Roman\", \"sans-serif\"'>"},
      {"font name unquoted", "<p style='font-family: {{\"Times New Roman\"}}'>",
       "<p style='font-family: Times New Roman'>"},
      {"url query", "<p style=\"background: url(/img?name={{\"O'Reilly Animal(1)<2>.png\"}})\">",
       "<p style=\"background: url(/img?name=O%27Reilly%20Animal%281%29%3c2%3e.png)\">"},
      {"quoted url query",
       "<p style=\"background: url('/img?name={{\"O'Reilly Animal(1)<2>.png\"}}')\">",
       "<p style=\"background: url('/img?name=O%27Reilly%20Animal%281%29%3c2%3e.png')\">"},
      {"string query", "<p style=\"background: '/img?name={{\"O'Reilly Animal(1)<2>.png\"}}'\">",
       "<p style=\"background: '/img?name=O%27Reilly%20Animal%281%29%3c2%3e.png'\">"},
      {"url javascript", "<a style=\"background: url('{{\"javascript:alert(1337)\"}}')\">",
       "<a style=\"background: url('#ZgotmplZ')\">"},
      {"string vbscript", "<a style=\"background: '{{\"vbscript:alert(1337)\"}}'\">",
       "<a style=\"background: '#ZgotmplZ'\">"},
      {"string encoded colon", "<a style=\"background: '{{\"javascript\\\\3a alert(1337)\"}}'\">",
       "<a style=\"background: 'javascript\\\\3a alert\\28 1337\\29 '\">"},
      {"url good protocol",
       "<a style=\"background: url('{{\"http://oreilly.com/O'Reilly Animals(1)<2>;{}.html\"}}')\">",
       "<a style=\"background: "
       "url('http://oreilly.com/O%27Reilly%20Animals%281%29%3c2%3e;%7b%7d.html')\">"},
      {"string good protocol",
       "<a style=\"background: '{{\"http://oreilly.com/O'Reilly Animals(1)<2>;{}.html\"}}'\">",
       "<a style=\"background: 'http\\3a\\2f\\2foreilly.com\\2fO\\27Reilly Animals\\28 1\\29\\3c "
       "2\\3e\\3b\\7b\\7d.html'\">"},
      {"url in attribute", "<a style=\"background: url('{{\"/search?img=foo&size=icon\"}}')\">",
       "<a style=\"background: url('/search?img=foo&amp;size=icon')\">"},
      {"url in element",
       "<style>body { background: url('{{\"/search?img=foo&size=icon\"}}') }</style>",
       "<style>body { background: url('/search?img=foo&size=icon') }</style>"},
      {"url mixed case", "<p style=\"background: URL(#{{.H}})\">",
       "<p style=\"background: URL(#%3cHello%3e)\">"},
      {"property pair", "<a style='{{\"color: red\"}}'>", "<a style='color: red'>"},
      {"string specials",
       "<a style=\"font-family: '{{\"/**/'\\\";:// \\\\\"}}', &quot;{{\"/**/'\\\";:// "
       "\\\\\"}}&quot;\">",
       "<a style=\"font-family: '\\2f**\\2f\\27\\22\\3b\\3a\\2f\\2f  \\\\', "
       "&quot;\\2f**\\2f\\27\\22\\3b\\3a\\2f\\2f  \\\\&quot;\">"},
      {"url specials",
       "<a style=\"border-image: url({{\"/**/'\\\";:// \\\\\"}}), url(&quot;{{\"/**/'\\\";:// "
       "\\\\\"}}&quot;), "
       "url('{{\"/**/'\\\";:// \\\\\"}}'), 'http://www.example.com/?q={{\"/**/'\\\";:// "
       "\\\\\"}}''\">",
       "<a style=\"border-image: url(/**/%27%22;://%20%5c), url(&quot;/**/%27%22;://%20%5c&quot;), "
       "url('/**/%27%22;://%20%5c'), "
       "'http://www.example.com/?q=%2f%2a%2a%2f%27%22%3b%3a%2f%2f%20%5c''\">"},
      {"greater-than refused", "<style>p { color: {{\"a>b\"}} }</style>",
       "<style>p { color: ZgotmplZ }</style>"},
      {"less-than refused", "<p style=\"color: {{\"red<\"}}\">", "<p style=\"color: ZgotmplZ\">"},
      {"trusted css in element", "<style>p { {{.CSS}} }</style>",
       "<style>p { color: red }</style>"},
      {"trusted css in attribute", "<p style=\"{{.CSS}}\">", "<p style=\"color: red\">"},
      {"trusted html in style", "<p style=\"{{.HTML}}\">", "<p style=\"ZgotmplZ\">"},
      {"javascript url", "<style>p { background: url({{.JSURL}}) }</style>",
       "<style>p { background: url(#ZgotmplZ) }</style>"},
      {"html value refused", "<p style=\"x: {{.H}}\">", "<p style=\"x: ZgotmplZ\">"},
  });
}

// The escaping of a called template follows the place of the call, not its definition. The
// template "v" is just {{.}}, yet in href it refuses "javascript:alert(1)" and in text it writes
// &lt;Hello&gt;, so one body needs a separately escaped form for each context it is called from.
TEST(Escaping, TemplateCalls) {
  // In the break and continue rows eq sees the raw item, so the comparison is with "<b>" and not
  // "&lt;b&gt;"; escaping happens only on output. With the items "<a>" and "<b>", break at the
  // second leaves just the first paragraph, and continue at the first leaves just &lt;b&gt;.
  Check({
      {"one template two contexts",
       "{{define \"v\"}}{{.}}{{end}}<a href=\"{{template \"v\" .JSURL}}\">{{template \"v\" .H}}",
       "<a href=\"#ZgotmplZ\">&lt;Hello&gt;"},
      {"template in range",
       "{{define \"li\"}}<li>{{.}}</li>{{end}}<ul>{{range .A}}{{template \"li\" .}}{{end}}</ul>",
       "<ul><li>&lt;a&gt;</li><li>&lt;b&gt;</li></ul>"},
      {"block", "{{block \"b\" .H}}<i>{{.}}</i>{{end}}", "<i>&lt;Hello&gt;</i>"},
      {"template in script",
       "{{define \"v\"}}{{.}}{{end}}<script>var x = {{template \"v\" .H}};</script>",
       "<script>var x = \"\\u003cHello\\u003e\";</script>"},
      {"break", "{{range .A}}{{if eq . \"<b>\"}}{{break}}{{end}}<p>{{.}}</p>{{end}}",
       "<p>&lt;a&gt;</p>"},
      {"continue", "{{range .A}}{{if eq . \"<a>\"}}{{continue}}{{end}}{{.}}{{end}}", "&lt;b&gt;"},
  });
}

// Sets of templates that call each other, recursively too, in one context or several.
TEST(Escaping, TemplateSets) {
  // Two leaves, "foo" and "<bar>", and a third node with no "X" but a child "baz" of its own.
  // Leaves have no "Children" key, and that absence ends the recursion: range over the missing key
  // runs its else branch. The "recursive" row thus writes "foo ", then "&lt;bar&gt; ", then goes
  // one level down for "baz ".
  Value tree(
      Map{{"Children", Value(List{
                           Value(Map{{"X", Value("foo")}}),
                           Value(Map{{"X", Value("<bar>")}}),
                           Value(Map{{"Children", Value(List{Value(Map{{"X", Value("baz")}})})}}),
                       })}});
  // Subtracts one from its argument so that the countdown row can recurse. It reads args[0]
  // without looking at the count, so a template must pass at least one argument, as ". | pred"
  // does. The map goes to Parse, not Execute, because an unknown function name is already refused
  // while parsing.
  FuncMap funcs{{"pred", [](std::span<const Value> args) -> errors::Result<Value> {
                   return Value(args[0].AsInt() - 1);
                 }}};
  // Has the shape of Row, but its cases can't go through Check: they need the template name
  // "main", the function map and the tree, and Render fixes all three differently.
  struct SetCase {
    const char* name;
    std::string text;  // the main template "main" with its definitions
    std::string want;
  };
  const std::vector<SetCase> cases{
      {"called at the start",
       "Hello, {{template \"helper\"}}!{{define \"helper\"}}{{\"<World>\"}}{{end}}",
       "Hello, &lt;World&gt;!"},
      {"called elsewhere",
       "<a onclick='a = {{template \"helper\"}};'>{{define \"helper\"}}{{\"<a>\"}}<b{{end}}",
       "<a onclick='a = &#34;\\u003ca\\u003e&#34;<b;'>"},
      {"recursive", "{{range .Children}}{{template \"main\" .}}{{else}}{{.X}} {{end}}",
       "foo &lt;bar&gt; baz "},
      {"recursive helper",
       "{{template \"helper\" .}}{{define \"helper\"}}{{if .Children}}<ul>{{range .Children}}<li>"
       "{{template \"main\" .}}</li>{{end}}</ul>{{else}}{{.X}}{{end}}{{end}}",
       "<ul><li>foo</li><li>&lt;bar&gt;</li><li><ul><li>baz</li></ul></li></ul>"},
      {"co-recursive",
       "<blockquote>{{range .Children}}{{template \"helper\" .}}{{end}}</blockquote>"
       "{{define \"helper\"}}{{if .Children}}{{template \"main\" "
       ".}}{{else}}{{.X}}<br>{{end}}{{end}}",
       "<blockquote>foo<br>&lt;bar&gt;<br><blockquote>baz<br></blockquote></blockquote>"},
      {"two contexts",
       "<button onclick=\"title='{{template \"helper\"}}'; ...\">{{template \"helper\"}}</button>"
       "{{define \"helper\"}}{{11}} of {{\"<100>\"}}{{end}}",
       "<button onclick=\"title='11 of \\u003c100\\u003e'; ...\">11 of &lt;100&gt;</button>"},
      {"ends in another js context",
       "<script>var x={{template \"helper\"}}/{{\"42\"}};</script>{{define "
       "\"helper\"}}{{126}}{{end}}",
       "<script>var x= 126 /\"42\";</script>"},
      {"recursive countdown",
       "<script>var x=[{{template \"countdown\" 4}}];</script>"
       "{{define \"countdown\"}}{{.}}{{if .}},{{template \"countdown\" . | pred}}{{end}}{{end}}",
       "<script>var x=[ 4 , 3 , 2 , 1 , 0 ];</script>"},
  };
  for (const SetCase& c : cases) {
    // The name has to be "main", since the recursive cases call the outer template by it.
    auto t = Template::Parse("main", c.text, funcs);
    // ASSERT leaves the test at once, because the next line dereferences the result. One case that
    // fails to parse or run therefore hides the cases after it, unlike a wrong output below, which
    // is recorded while the loop goes on.
    ASSERT_TRUE(t) << c.name << ": " << t.error().message;
    auto out = t->Execute(tree);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

// Trusted content passes where its kind fits and is escaped like any text elsewhere.
TEST(Escaping, TrustedKinds) {
  // A kind that doesn't fit gets the rules of the place it lands in. A srcset in href is taken as
  // one URL, so its spaces become %20. "color: red" in href is refused because "color:" reads as a
  // scheme. The trusted URL is refused as a bare style value but accepted inside url( ), and
  // "JSStr" in a pattern has its backslash doubled. Trusted JS in a handler keeps its code and
  // gets only the attribute's HTML escaping.
  Check({
      {"srcset as url", "<a href=\"{{.Srcset}}\">", "<a href=\"/a.png%201x,%20/b.png%202x\">"},
      {"srcset as text", "{{.Srcset}}", "/a.png 1x, /b.png 2x"},
      {"url as js value", "<script>var u = {{.URL}};</script>",
       "<script>var u = \"javascript:run()\";</script>"},
      {"css in js string", "<script>var c = \"{{.CSS}}\";</script>",
       "<script>var c = \"color: red\";</script>"},
      {"attr as quoted value", "<p title=\"{{.AttrV}}\">", "<p title=\"dir=&#34;rtl&#34;\">"},
      {"url as css value", "<p style=\"{{.URL}}\">", "<p style=\"ZgotmplZ\">"},
      {"js in textarea", "<textarea>{{.JS}}</textarea>",
       "<textarea>x &lt; y &amp;&amp; f()</textarea>"},
      {"html in srcset", "<img srcset=\"{{.HTML}}\">", "<img srcset=\"%3cb%3ebold%3c/b%3e\">"},
      {"css as url", "<a href=\"{{.CSS}}\">", "<a href=\"#ZgotmplZ\">"},
      {"js in handler", "<a onclick=\"{{.JS}}\">", "<a onclick=\"x &lt; y &amp;&amp; f()\">"},
      {"html as attribute name", "<p {{.HTML}}>", "<p ZgotmplZ>"},
      {"js string in regexp", "<script>/{{.JSStr}}/</script>", "<script>/line\\\\nq/</script>"},
      {"url in css url", "<p style=\"background: url({{.URL}})\">",
       "<p style=\"background: url(javascript:run%28%29)\">"},
  });
}

// Parse itself must fail for these templates, before there is any data: the context of each action
// is worked out from the template text alone. Branches have to end in contexts that agree. After
// "/foo?a=" a value belongs to the query and after "/bar/" to the path, so the {{.H}} that follows
// has no single rule, whereas the "/foo?a=" and "/bar#" of the URLs test escape alike and are
// accepted.
TEST(Escaping, RefusalsAtParse) {
  // Each pair is a template and a piece of the error expected. The column in a message counts from
  // zero and points at the expression, not the braces: in {{if .T}} the .T is at 5. For srcdoc,
  // the opening text takes 16 characters, <p> another 3 and the braces 2, which gives 21. Markup
  // before the value is refused even when written with entities, as &lt;b> is, because the browser
  // decodes the attribute before reading the document.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"{{if .T}}<a{{end}}", "html/template:t:1:5: {{if}} branches end in different contexts"},
      {"<a href=\"{{if .F}}/foo?a={{else}}/bar/{{end}}{{.H}}\">",
       "{{.H}} appears in an ambiguous context within a URL"},
      {"<script>var x = ", "html/template:t: ends in a non-text context: {stateJS"},
      {"<div class={{. | html}}>", "predefined escaper \"html\" disallowed in template"},
      {"{{template \"nope\"}}", "no such template \"nope\""},
      {"{{nope}}", "template: t:1: function \"nope\" not defined"},
      {"<iframe srcdoc=\"<p>{{.H}}</p>\">",
       "html/template:t:1:21: {{.H}} in an iframe srcdoc after markup of its document"},
      {"<iframe srcdoc=\"&lt;b>x&lt;/b> {{.H}}\">", "in an iframe srcdoc after markup"},
  };
  for (const auto& [text, want] : cases) {
    auto t = Template::Parse("t", text);
    // An error exists only when parsing failed, so a template that parses after all must stop the
    // test here, before the message is read.
    ASSERT_FALSE(t) << text;
    // Looks for the piece anywhere in the message, so that pairs can leave out the position or the
    // end, as "{stateJS" does by stopping partway through the description of the context.
    EXPECT_NE(t.error().message.find(want), std::string::npos)
        << text << "\n  got: " << t.error().message;
  }
}

}  // namespace
}  // namespace tmpl::html
