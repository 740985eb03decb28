// How template text moves the escaper's context.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/tmpl/escape/refresh.hpp"
#include "pkg/tmpl/escape/transition.hpp"

namespace tmpl::escape {
namespace {

// Runs one text from the default context and returns the printed form of the context it ends in,
// so a single string comparison covers the state, delimiter, URL part, JS context, attribute,
// element and error together.
std::string After(const std::string& text) {
  return ContextAfterAll(Context{}, text).String();
}

// Builds the printed form of a context that carries no error; the closing <nil> stands where the
// error would be. Ctx("stateText") gives "{stateText delimNone urlPartNone jsCtxRegexp attrNone
// elementNone <nil>}". The parameters are positional, so a case that names an element has to spell
// out every field before it. The defaults must match the printed Context{}, because the empty text
// is compared with them directly.
std::string Ctx(const char* state, const char* delim = "delimNone", const char* url = "urlPartNone",
                const char* js = "jsCtxRegexp", const char* attr = "attrNone",
                const char* element = "elementNone") {
  return std::string("{") + state + " " + delim + " " + url + " " + js + " " + attr + " " +
         element + " <nil>}";
}

TEST(Transition, ContextAfterText) {
  const char* kDQ = "delimDoubleQuote";
  const char* kSQ = "delimSingleQuote";
  // An unquoted value has no closing quote to wait for: `<a href=x` carries this delimiter, and a
  // space or the end of the tag finishes the value.
  const char* kSp = "delimSpaceOrTagEnd";
  // The URL part stays at this value through leading spaces, as in `<a href="  `. The first real
  // character moves it to urlPartPreQuery, and a `?` or `#` moves it on to urlPartQueryOrFrag.
  const char* kNoURL = "urlPartNone";
  // Means that a `/` coming next would open a regexp. It is also what remains after a division
  // sign: `x = a /` ends in stateJS with this value, since an operand must follow, while `x = /`
  // ends in stateJSRegexp.
  const char* kRe = "jsCtxRegexp";
  // Means that a `/` coming next would divide, because an operand has just ended: a name, `42.`, a
  // closed regexp or template literal, or a `++` pair. Signs are paired from the left, so `x++`
  // ends here but `x---` does not: its third minus is an operator of its own.
  const char* kDiv = "jsCtxDivOp";
  const char* kNo = "attrNone";
  // Inside a script an open string wins over the end tag: `"</script>` stays in stateJSDqStr. The
  // regexp `/</script>/` likewise ends at its last slash, not at the one inside the tag.
  // `</scripts>` is no end tag at all, so its `<` is an operator and its `/` opens a regexp.
  const char* kScript = "elementScript";
  // A style element differs from a script here: `"</style>` returns to stateText even though the
  // CSS string is still open. CSS strings also track a URL part, which is why the `'\'` case
  // expects urlPartPreQuery.
  const char* kStyle = "elementStyle";
  struct Case {
    std::string text;
    std::string want;
  };
  // Each case is a complete prefix of a template and the context right after its last character.
  // Neighbouring cases often differ by one character to pin a boundary: `url(` against `myurl(`,
  // or `return /` against `x.yield /`, where the dot makes the keyword a plain property name.
  // Braces inside `${ }` are matched, so `${ {a:1} }` comes back to the template literal only at
  // the second closing brace. In a meta content a number followed by `;` or a space leads to the
  // URL, while `width=` does not.
  const std::vector<Case> cases{
      {"", Ctx("stateText")},
      {"Hello, World!", Ctx("stateText")},
      {"I <3 Ponies", Ctx("stateText")},
      {"<a", Ctx("stateTag")},
      {"<a ", Ctx("stateTag")},
      {"<a>", Ctx("stateText")},
      {"<a href", Ctx("stateAttrName", "delimNone", kNoURL, kRe, "attrURL")},
      {"<a href ", Ctx("stateAfterName", "delimNone", kNoURL, kRe, "attrURL")},
      {"<a href=", Ctx("stateBeforeValue", "delimNone", kNoURL, kRe, "attrURL")},
      {"<a href=\"", Ctx("stateURL", kDQ, kNoURL, kRe, "attrURL")},
      {"<a href=\"/x", Ctx("stateURL", kDQ, "urlPartPreQuery", kRe, "attrURL")},
      {"<a href=\"/x?", Ctx("stateURL", kDQ, "urlPartQueryOrFrag", kRe, "attrURL")},
      {"<a href=\"/x#", Ctx("stateURL", kDQ, "urlPartQueryOrFrag", kRe, "attrURL")},
      {"<a href=\"  ", Ctx("stateURL", kDQ, kNoURL, kRe, "attrURL")},
      {"<a href=x", Ctx("stateURL", kSp, "urlPartPreQuery", kRe, "attrURL")},
      {"<a href=\"x\"", Ctx("stateTag")},
      {"<a href=\"x\">", Ctx("stateText")},
      {"<a title='", Ctx("stateAttr", kSQ)},
      {"<a data-url=\"", Ctx("stateURL", kDQ, kNoURL, kRe, "attrURL")},
      {"<a xlink:href=\"", Ctx("stateURL", kDQ, kNoURL, kRe, "attrURL")},
      {"<a onclick=\"", Ctx("stateJS", kDQ, kNoURL, kRe, "attrScript")},
      {"<a onclick=\"alert(&quot;", Ctx("stateJSDqStr", kDQ, kNoURL, kRe, "attrScript")},
      {"<a style='", Ctx("stateCSS", kSQ, kNoURL, kRe, "attrStyle")},
      {"<img srcset=\"", Ctx("stateSrcset", kDQ, kNoURL, kRe, "attrSrcset")},
      {"<svg/onload=", Ctx("stateBeforeValue", "delimNone", kNoURL, kRe, "attrScript")},
      {"<a/href=\"", Ctx("stateURL", kDQ, kNoURL, kRe, "attrURL")},
      {"<a x=\"1\"/onclick=\"", Ctx("stateJS", kDQ, kNoURL, kRe, "attrScript")},
      {"<br/>", Ctx("stateText")},
      {"<!-- x", Ctx("stateHTMLCmt")},
      {"<!-- x -->", Ctx("stateText")},
      {"<title>", Ctx("stateRCDATA", "delimNone", kNoURL, kRe, kNo, "elementTitle")},
      {"<textarea><b>", Ctx("stateRCDATA", "delimNone", kNoURL, kRe, kNo, "elementTextarea")},
      {"<textarea>x</textarea>", Ctx("stateText")},
      {"<script>", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<SCRIPT>x</Script >", Ctx("stateText")},
      {"<script>x</scripts>", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>a < /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>a - /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>a-- /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>var x = \"", Ctx("stateJSDqStr", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>var x = '\\'", Ctx("stateJSSqStr", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = `", Ctx("stateJSTmplLit", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = `${", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = `${ {a:1} }", Ctx("stateJSTmplLit", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = `${ `${", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = `a`", Ctx("stateJS", "delimNone", kNoURL, kDiv, kNo, kScript)},
      {"<script>x = /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = /[/]", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = /a/", Ctx("stateJS", "delimNone", kNoURL, kDiv, kNo, kScript)},
      {"<script>x = a /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = a", Ctx("stateJS", "delimNone", kNoURL, kDiv, kNo, kScript)},
      {"<script>x++", Ctx("stateJS", "delimNone", kNoURL, kDiv, kNo, kScript)},
      {"<script>x+", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x---", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>42.", Ctx("stateJS", "delimNone", kNoURL, kDiv, kNo, kScript)},
      {"<script>x.", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>return /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>yield /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x.yield /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>typeofx /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>if (a) { /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>f() } /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>(a) /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      // After the condition of if, while, for and with a statement starts, not an operator.
      {"<script>if (x) /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>} else if (f(a, (b))) /",
       Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>while(x)/", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>for (;;) /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>for await (x of y) /",
       Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>with (o) /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>if (x) f(a) /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x.if (a) /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>iff (a) /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>f(a)) /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>await /", Ctx("stateJSRegexp", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x.await /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>this.#yield /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>#return /", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>// x", Ctx("stateJSLineCmt", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>// x\n", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>/* x", Ctx("stateJSBlockCmt", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>/* x */", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script><!-- x", Ctx("stateJSHTMLOpenCmt", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>--> x", Ctx("stateJSHTMLCloseCmt", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>#! x", Ctx("stateJSLineCmt", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>#! x\xE2\x80\xA8", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>x = a-- >", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>\"</script>", Ctx("stateJSDqStr", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script>/</script>/", Ctx("stateJS", "delimNone", kNoURL, kDiv, kNo, kScript)},
      {"<script></script>", Ctx("stateText")},
      {"<script type=\"text/template\">", Ctx("stateText")},
      {"<script type=text/template>", Ctx("stateText")},
      {"<script type=\"\">", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type=\"module\">", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type=\" Text/JavaScript; x\">",
       Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type=\"application/ld+json\">",
       Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      // The type attribute read as browsers read it: its name ends at `/`, the first one
      // counts, a blank one is JavaScript, character references are decoded.
      {"<script type/x=\"text/template\">", Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type=\"text/javascript\" type=\"text/template\">",
       Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type type=\"text/template\">",
       Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script TYPE=\"module\" id=x Type=text/template>",
       Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type=\"text&#x2F;javascript\">",
       Ctx("stateJS", "delimNone", kNoURL, kRe, kNo, kScript)},
      {"<script type=\"text/template\" type=\"module\">", Ctx("stateText")},
      {"<script type=\"text&#47;template\">", Ctx("stateText")},
      {"<script x/type=\"text/template\">", Ctx("stateText")},
      {"<style>", Ctx("stateCSS", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>p { background: url(", Ctx("stateCSSURL", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>p { background: URL ( \"",
       Ctx("stateCSSDqURL", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>p { background: url('/x?",
       Ctx("stateCSSSqURL", "delimNone", "urlPartQueryOrFrag", kRe, kNo, kStyle)},
      {"<style>p { background: myurl(", Ctx("stateCSS", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>p { content: \"", Ctx("stateCSSDqStr", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>p { content: '\\'",
       Ctx("stateCSSSqStr", "delimNone", "urlPartPreQuery", kRe, kNo, kStyle)},
      {"<style>/* x", Ctx("stateCSSBlockCmt", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>// x", Ctx("stateCSSLineCmt", "delimNone", kNoURL, kRe, kNo, kStyle)},
      {"<style>p{}</style>", Ctx("stateText")},
      {"<style>\"</style>", Ctx("stateText")},
      {"<meta http-equiv=\"refresh\" content=\"",
       Ctx("stateMetaContent", kDQ, kNoURL, kRe, "attrMetaContent", "elementMeta")},
      {"<meta http-equiv=\"refresh\" content=\"0; URL=",
       Ctx("stateMetaContentURL", kDQ, kNoURL, kRe, "attrMetaContent", "elementMeta")},
      {"<meta content=\"0; url=x;",
       Ctx("stateMetaContent", kDQ, kNoURL, kRe, "attrMetaContent", "elementMeta")},
      {"<meta content=\"x\">", Ctx("stateText")},
      {"<meta content=\"0;url =",
       Ctx("stateMetaContentURL", kDQ, kNoURL, kRe, "attrMetaContent", "elementMeta")},
      {"<meta content=\"0 ",
       Ctx("stateMetaContentURL", kDQ, kNoURL, kRe, "attrMetaContent", "elementMeta")},
      {"<meta content=\"width=",
       Ctx("stateMetaContent", kDQ, kNoURL, kRe, "attrMetaContent", "elementMeta")},
  };
  // The text is printed on a mismatch because the table has no case names.
  for (const Case& c : cases)
    EXPECT_EQ(After(c.text), c.want) << c.text;
}

// Text that cannot be given a context ends in the error state with a description. The description
// quotes the piece being scanned, not the whole input: `<a b=c=d` reports "c=d", the attribute
// value from its first character.
TEST(Transition, Errors) {
  struct Case {
    std::string text;
    std::string want;  // the description
  };
  const std::vector<Case> cases{
      {"<a \"", "\"\\\"\" in attribute name: \" \\\"\""},
      {"<a b=c\"", "\"\\\"\" in unquoted attr: \"c\\\"\""},
      {"<a b=c=d", "\"=\" in unquoted attr: \"c=d\""},
      {"<a b=`", "\"`\" in unquoted attr: \"`\""},
      {"<script>x = '\\", "unfinished escape sequence in JS string: \"\\\\\""},
      {"<script>x = /[", "unfinished JS regexp charset: \"[\""},
      {"<style>p { content: \"\\", "unfinished escape sequence in CSS string: \"\\\\\""},
      {"<a =", "expected space, attr name, or end of tag, but got \"=\""},
  };
  for (const Case& c : cases) {
    Context after = ContextAfterAll(Context{}, c.text);
    // Has to stop the test when it fails, because the next line dereferences the error, which a
    // context in another state need not have.
    ASSERT_EQ(after.state, State::kError) << c.text;
    EXPECT_EQ(after.err->description, c.want) << c.text;
  }
}

// When the JS context is unknown, a slash cannot be read as either division or regexp, so the
// result is an error rather than a guess.
TEST(Transition, SlashAfterJoinedBranchesIsAmbiguous) {
  // The context is set up by hand, starting from the defaults, so that only the state and the JS
  // context matter for the outcome.
  Context c;
  c.state = State::kJS;
  c.js_ctx = JsCtx::kUnknown;
  Context after = ContextAfterAll(c, "/x");
  ASSERT_EQ(after.state, State::kError);
  EXPECT_EQ(after.err->description, "'/' could start a division or regexp: \"/x\"");
}

// Where browsers find the URL of a refresh content.
TEST(Transition, RefreshURL) {
  // The content has to begin with a number, spaces aside, and `.5` and `0.5` count as numbers;
  // "asd: 123" and "; url=/x" therefore give nothing. A `;`, a `,` or a space must separate the
  // number from the rest, so "0url=/x" gives nothing either. A `url =` prefix is dropped in any
  // case of letters, but "ur/x" is not that prefix and is the URL itself. A quoted URL ends at its
  // closing quote, which cuts the `c` off `'/a b'c`.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"0; url=/next", "/next"},
      {"0;URL = '/a b'c", "/a b"},
      {"5, url=\"x\"", "x"},
      {"  0 url=/x", "/x"},
      {"0.5;/x", "/x"},
      {".5 ;  javascript:x", "javascript:x"},
      {"0; ur/x", "ur/x"},
      {"0; 'q'", "q"},
      {"3 Ways: to", "Ways: to"},
      {"0", ""},
      {"0; ", ""},
      {"0url=/x", ""},
      {"asd: 123", ""},
      {"; url=/x", ""},
  };
  for (const auto& [content, want] : cases) {
    std::string_view url;
    // An empty expectation covers both outcomes without a target: the call returning false, and
    // the call succeeding with an empty URL.
    std::string got = RefreshURL(content, url) ? std::string(url) : "";
    EXPECT_EQ(got, want) << content;
  }
}

}  // namespace
}  // namespace tmpl::escape
