// The escaper functions, string in and string out, against the bytes the reference
// escaper produces.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/tmpl/escape/css.hpp"
#include "pkg/tmpl/escape/escapers.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/escape/js.hpp"
#include "pkg/tmpl/escape/url.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl::escape {
namespace {

using Fn = bool (*)(std::string_view, ContentType, std::string&);

// An escaper returns false when the input can stand as it is, and then the input itself is the
// result, whatever out holds. Comparing out alone would be wrong for texts that need no change,
// such as "class" as an attribute name.
std::string Escaped(Fn fn, std::string_view in, ContentType t = ContentType::kPlain) {
  std::string out;
  if (!fn(in, t, out)) return std::string(in);
  return out;
}

// One call of an escaper and the exact bytes it must give. The escapers share the signature Fn, so
// one table and one loop serve them all.
struct Case {
  const char* name;
  Fn fn;
  std::string in;
  // What kind of content the caller declares the text to be. It matters only where it fits the
  // escaper: kHTML passes HTMLEscape unchanged, loses its tags in AttrEscape and keeps its
  // entities in RCDATAEscape, while kJS is escaped by HTMLEscape like plain text. JSTmplLitEscape
  // and CSSEscape pay no heed to it.
  ContentType type;
  // Filters do not repair what they refuse but replace it: ZgotmplZ for names and CSS values,
  // #ZgotmplZ for URLs. In a srcset only the refused candidate is replaced, so "/a.png 2x,
  // javascript:x 1x" gives "/a.png 2x,#ZgotmplZ".
  std::string want;
};

using enum ContentType;

// Inputs with a NUL are built with an explicit length, since a plain literal would end at it.
// Literals such as "\xBF\xBD" "b" are split because a hex escape takes every hex digit behind it,
// and the b would become part of the number.
const std::vector<Case>& Cases() {
  // CSSEscape ends an escape with a blank where the next character could be read as part of it:
  // "a;b" gives "a\3b b", but "(z" gives "\28z" as z is no hex digit. A blank also follows at the
  // end of the text or before white space. CSSValueFilter decodes before it judges, so "\41 b"
  // passes as "Ab" while "e\78pression" is refused like the plain word. URLFilter accepts a colon
  // behind a slash, as in "/a:b", but not in "?a:b", where no slash comes first.
  static const std::vector<Case> cases{
      // HTML text, RCDATA and attribute values.
      {"html specials", HTMLEscape, "<b>\"a&b'+c\"</b>", kPlain,
       "&lt;b&gt;&#34;a&amp;b&#39;&#43;c&#34;&lt;/b&gt;"},
      {"html NUL", HTMLEscape, std::string("a\0b", 3), kPlain,
       "a\xEF\xBF\xBD"
       "b"},
      {"html keeps UTF-8", HTMLEscape, "caf\xC3\xA9 \xE2\x80\xA8", kPlain,
       "caf\xC3\xA9 \xE2\x80\xA8"},
      // The scan reads eight bytes at a time: a byte to replace at the edges of a block.
      {"html special first of a block", HTMLEscape, "<234567812345678", kPlain,
       "&lt;234567812345678"},
      {"html special last of a block", HTMLEscape, "1234567<12345678", kPlain,
       "1234567&lt;12345678"},
      {"html special after a block", HTMLEscape, "12345678>", kPlain, "12345678&gt;"},
      {"html special in the tail", HTMLEscape, "1234567812345678ab&", kPlain,
       "1234567812345678ab&amp;"},
      {"html long run untouched", HTMLEscape, "abcdefgh ijklmnop qrstuvwx yz", kPlain,
       "abcdefgh ijklmnop qrstuvwx yz"},
      {"nospace noncharacter after a block", NospaceEscape, "abcdefgh\xEF\xB7\x90xyz", kPlain,
       "abcdefgh&#xfdd0;xyz"},
      {"nospace UTF-8 inside a block", NospaceEscape,
       "ab\xC3\xA9"
       "cdefghij",
       kPlain,
       "ab\xC3\xA9"
       "cdefghij"},
      {"html trusted passes", HTMLEscape, "<b>x</b>", kHTML, "<b>x</b>"},
      {"html other trusted escaped", HTMLEscape, "<b>", kJS, "&lt;b&gt;"},
      {"rcdata trusted keeps entities", RCDATAEscape, "<b>&amp;</b>", kHTML,
       "&lt;b&gt;&amp;&lt;/b&gt;"},
      {"rcdata plain", RCDATAEscape, "</title>&", kPlain, "&lt;/title&gt;&amp;"},
      {"attr plain", AttrEscape, "a \"b\" 'c' & <d>", kPlain,
       "a &#34;b&#34; &#39;c&#39; &amp; &lt;d&gt;"},
      {"attr trusted html stripped", AttrEscape, "<b title=\"1>2\">x&amp;y</b> z", kHTML,
       "x&amp;y z"},
      {"attr trusted html comment", AttrEscape, "a<!-- c -->b", kHTML, "ab"},
      {"attr trusted html script body", AttrEscape, "a<script>1<2</script>b", kHTML, "ab"},
      {"attr trusted html text only", AttrEscape, "I <3 \"ponies\"", kHTML,
       "I &lt;3 &#34;ponies&#34;"},
      {"nospace white space and =", NospaceEscape, "a b\tc\nd=e`f", kPlain,
       "a&#32;b&#9;c&#10;d&#61;e&#96;f"},
      {"nospace empty", NospaceEscape, "", kPlain, "ZgotmplZ"},
      {"nospace vertical tab and CR", NospaceEscape, "\v\r\f", kPlain, "&#11;&#13;&#12;"},
      {"nospace NUL", NospaceEscape, std::string("\0", 1), kPlain, "&#xfffd;"},
      {"nospace noncharacter", NospaceEscape, "\xEF\xB7\x90", kPlain, "&#xfdd0;"},
      {"nospace invalid UTF-8", NospaceEscape,
       "a\xFF"
       "b",
       kPlain, "a&#xfffd;b"},
      {"nospace trusted html", NospaceEscape, "<i>a b</i>&amp;", kHTML, "a&#32;b&amp;"},
      {"nospace trusted html empty text", NospaceEscape, "", kHTML, "ZgotmplZ"},
      // Attribute names.
      {"name lower-cased", HTMLNameFilter, "Title", kPlain, "title"},
      {"name event handler", HTMLNameFilter, "onclick", kPlain, "ZgotmplZ"},
      {"name url attribute", HTMLNameFilter, "href", kPlain, "ZgotmplZ"},
      {"name style", HTMLNameFilter, "STYLE", kPlain, "ZgotmplZ"},
      {"name srcdoc", HTMLNameFilter, "srcdoc", kPlain, "ZgotmplZ"},
      {"name unsafe", HTMLNameFilter, "type", kPlain, "ZgotmplZ"},
      {"name custom url", HTMLNameFilter, "data-imgsrc", kPlain, "ZgotmplZ"},
      {"name punctuation", HTMLNameFilter, "a-b", kPlain, "ZgotmplZ"},
      {"name empty", HTMLNameFilter, "", kPlain, "ZgotmplZ"},
      {"name plain", HTMLNameFilter, "class", kPlain, "class"},
      {"name trusted attr", HTMLNameFilter, "dir=\"ltr\"", kHTMLAttr, "dir=\"ltr\""},
      // JS string, template and regexp literals.
      {"js str end tag", JSStrEscape, "</script>", kPlain, "\\u003c\\/script\\u003e"},
      {"js str quotes", JSStrEscape, "\"'\\`", kPlain, "\\u0022\\u0027\\\\\\u0060"},
      {"js str controls", JSStrEscape, "\n\t\r\v\f\b", kPlain, "\\n\\t\\r\\u000b\\f\\u0008"},
      {"js str NUL and 0x1f", JSStrEscape, std::string("\0\x1f", 2), kPlain, "\\u0000\\u001f"},
      {"js str amp plus", JSStrEscape, "a&b+c", kPlain, "a\\u0026b\\u002bc"},
      {"js str line separators", JSStrEscape, "\xE2\x80\xA8\xE2\x80\xA9", kPlain, "\\u2028\\u2029"},
      {"js str keeps dollar", JSStrEscape, "${x}", kPlain, "${x}"},
      {"js str trusted keeps escapes", JSStrEscape, "\\x3c \"", kJSStr, "\\x3c \\u0022"},
      {"js tmpl lit", JSTmplLitEscape, "`${x}`\\", kPlain,
       "\\u0060\\u0024\\u007bx\\u007d\\u0060\\\\"},
      {"js tmpl lit ignores trust", JSTmplLitEscape, "${", kJSStr, "\\u0024\\u007b"},
      {"js regexp specials", JSRegexpEscape, "a.b*c?(d|e)[^-]{1}$/", kPlain,
       "a\\.b\\*c\\?\\(d\\|e\\)\\[\\^\\-\\]\\{1\\}\\$\\/"},
      {"js regexp empty", JSRegexpEscape, "", kPlain, "(?:)"},
      {"js regexp html", JSRegexpEscape, "<a href='x'>", kPlain,
       "\\u003ca href=\\u0027x\\u0027\\u003e"},
      // CSS.
      {"css escape hex follows", CSSEscape, "a;b", kPlain, "a\\3b b"},
      {"css escape at end", CSSEscape, "<", kPlain, "\\3c "},
      {"css escape non hex follows", CSSEscape, "(z", kPlain, "\\28z"},
      {"css escape space follows", CSSEscape, ": x", kPlain, "\\3a  x"},
      {"css escape backslash", CSSEscape, "a\\b", kPlain, "a\\\\b"},
      {"css escape controls", CSSEscape, "\n\t", kPlain, "\\a \\9 "},
      {"css escape quotes", CSSEscape, "\"'&/{}>", kPlain, "\\22\\27\\26\\2f\\7b\\7d\\3e "},
      {"css escape ignores trust", CSSEscape, "a:b", kCSS, "a\\3a b"},
      {"css value quantity", CSSValueFilter, "10px", kPlain, "10px"},
      {"css value colour", CSSValueFilter, "#fff", kPlain, "#fff"},
      {"css value keywords", CSSValueFilter, "bold italic", kPlain, "bold italic"},
      {"css value decoded", CSSValueFilter, "\\41 b", kPlain, "Ab"},
      {"css value expression", CSSValueFilter, "Expression", kPlain, "ZgotmplZ"},
      {"css value obfuscated expression", CSSValueFilter, "e\\78pression", kPlain, "ZgotmplZ"},
      {"css value moz binding", CSSValueFilter, "-moz-binding", kPlain, "ZgotmplZ"},
      {"css value obfuscated binding", CSSValueFilter, "  -mo\\7a-B\\69nding", kPlain, "ZgotmplZ"},
      {"css value parens", CSSValueFilter, "url(x)", kPlain, "ZgotmplZ"},
      {"css value semicolon", CSSValueFilter, "red; x: y", kPlain, "ZgotmplZ"},
      {"css value less than", CSSValueFilter, "a<b", kPlain, "ZgotmplZ"},
      {"css value greater than", CSSValueFilter, "a>b", kPlain, "ZgotmplZ"},
      {"css value encoded less than", CSSValueFilter, "\\3c", kPlain, "ZgotmplZ"},
      {"css value double dash", CSSValueFilter, "a--b", kPlain, "ZgotmplZ"},
      {"css value at rule", CSSValueFilter, "@import", kPlain, "ZgotmplZ"},
      {"css value quote", CSSValueFilter, "\"", kPlain, "ZgotmplZ"},
      {"css value backtick", CSSValueFilter, "`", kPlain, "ZgotmplZ"},
      {"css value trusted", CSSValueFilter, "color: red; x", kCSS, "color: red; x"},
      {"css value minus", CSSValueFilter, "-1.5em", kPlain, "-1.5em"},
      // URLs.
      {"url filter javascript", URLFilter, "javascript:alert(1)", kPlain, "#ZgotmplZ"},
      {"url filter mixed case", URLFilter, "JavaScript:x", kPlain, "#ZgotmplZ"},
      {"url filter leading space", URLFilter, " javascript:x", kPlain, "#ZgotmplZ"},
      {"url filter data", URLFilter, "data:text/html,<b>", kPlain, "#ZgotmplZ"},
      {"url filter http", URLFilter, "http://x.com/?a:b", kPlain, "http://x.com/?a:b"},
      {"url filter HTTPS", URLFilter, "HTTPS://x", kPlain, "HTTPS://x"},
      {"url filter mailto", URLFilter, "mailto:a@b.c", kPlain, "mailto:a@b.c"},
      {"url filter path with colon", URLFilter, "/a:b", kPlain, "/a:b"},
      {"url filter query with colon", URLFilter, "?a:b", kPlain, "#ZgotmplZ"},
      {"url filter relative", URLFilter, "a/b", kPlain, "a/b"},
      {"url filter trusted", URLFilter, "javascript:x", kURL, "javascript:x"},
      {"url normalize", URLNormalize, "http://a b/\xC3\xA9", kPlain, "http://a%20b/%c3%a9"},
      {"url normalize escapes", URLNormalize, "%41%zz%4", kPlain, "%41%25zz%254"},
      {"url normalize quotes parens", URLNormalize, "a'b(c)\"<>", kPlain, "a%27b%28c%29%22%3c%3e"},
      {"url normalize keeps reserved", URLNormalize, "#?&=!$*+,/:;@[]", kPlain, "#?&=!$*+,/:;@[]"},
      {"url escape", URLEscape, "a b&c=d/e?#", kPlain, "a%20b%26c%3dd%2fe%3f%23"},
      {"url escape unreserved", URLEscape, "~._-Az09", kPlain, "~._-Az09"},
      {"url escape percent", URLEscape, "%41", kPlain, "%2541"},
      {"url escape trusted normalises", URLEscape, "a b&c", kURL, "a%20b&c"},
      {"srcset plain", SrcsetEscape, "/a.png 2x, /b.png 100w", kPlain, "/a.png 2x, /b.png 100w"},
      {"srcset javascript", SrcsetEscape, "javascript:alert(1) 1x", kPlain, "#ZgotmplZ"},
      {"srcset one bad candidate", SrcsetEscape, "/a.png 2x, javascript:x 1x", kPlain,
       "/a.png 2x,#ZgotmplZ"},
      {"srcset bad metadata", SrcsetEscape, "/a.png (x)", kPlain, "#ZgotmplZ"},
      {"srcset normalises url", SrcsetEscape, " /\xC3\xA9.png 1x", kPlain, " /%c3%a9.png 1x"},
      {"srcset trusted url", SrcsetEscape, "/a b,c", kURL, "/a%20b%2cc"},
      {"srcset trusted srcset", SrcsetEscape, "javascript:x 1x", kSrcset, "javascript:x 1x"},
  };
  return cases;
}

TEST(Escapers, Table) {
  for (const Case& c : Cases()) {
    // The label and input are printed because the wanted texts of neighbouring cases look much
    // alike.
    EXPECT_EQ(Escaped(c.fn, c.in, c.type), c.want) << c.name << "\n  input: " << c.in;
  }
}

// Byte-at-a-time forms of the HTML-family escapers and the URL escapers, written from the
// rules and not from the fast code, which must agree with them on any text, long texts with
// replacements across the escapers' internal pieces included.
std::string SlowHTMLFamily(std::string_view s, bool nospace, bool keep_amp) {
  std::string out;
  // The loop header has no step because the position moves by the width of a rune for bytes from
  // 0x80 up and by one for ASCII.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      auto [r, w] = DecodeRune(s.substr(i));
      // Besides the noncharacters, the upper range takes in U+FFFD, which is what broken UTF-8
      // decodes to. An unquoted attribute therefore gets "a&#xfffd;b" for a stray 0xFF between a
      // and b, whereas the other escapers copy the bytes as they came.
      if (nospace && ((r >= 0xFDD0 && r <= 0xFDEF) || (r >= 0xFFF0 && r <= 0xFFFF))) {
        // Both ranges end at or below 0xFFFF, so the longest text is "&#xffff;", eight characters
        // and the NUL.
        char ref[16];
        std::snprintf(ref, sizeof ref, "&#x%x;", static_cast<unsigned>(r));
        out += ref;
      } else {
        out.append(s.substr(i, w));
      }
      // Moves past the whole rune, so that its later bytes are not taken for the start of another.
      i += w;
      continue;
    }
    // Done before the switch, because the replacing cases jump straight to the next round.
    ++i;
    // Inside the cases, continue belongs to the for loop and skips the copying at the end. Only
    // the default case breaks out of the switch and reaches the checks for unquoted attributes.
    switch (c) {
      case 0:
        // A numeric reference in an unquoted attribute, the three bytes of U+FFFD everywhere else.
        out += nospace ? "&#xfffd;" : "\xEF\xBF\xBD";
        continue;
      case '"':
        out += "&#34;";
        continue;
      case '&':
        out += keep_amp ? "&" : "&amp;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      case '+':
        out += "&#43;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    // Without quotes around the value, white space would end it, so these characters are replaced
    // too: "a b" becomes "a&#32;b". The other escapers of the family let them through.
    if (nospace) {
      const char* named = c == '\t'   ? "&#9;"
                          : c == '\n' ? "&#10;"
                          : c == '\v' ? "&#11;"
                          : c == '\f' ? "&#12;"
                          : c == '\r' ? "&#13;"
                          : c == ' '  ? "&#32;"
                          : c == '='  ? "&#61;"
                          : c == '`'  ? "&#96;"
                                      : nullptr;
      // A null pointer means that the character needs no replacement, and it falls through to the
      // plain copy.
      if (named != nullptr) {
        out += named;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

// With norm this models URLNormalize, which leaves the structure of a URL and its valid escapes
// alone; without it URLEscape, which encodes everything but unreserved characters so that the text
// fits into one part of a URL. Thus "a b&c" gives "a%20b&c" with norm and "a%20b%26c" without.
std::string SlowURL(std::string_view s, bool norm) {
  auto unreserved = [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  };
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The test for ASCII comes first, so the answer of isalnum for higher bytes, which depends on
    // the locale, is never asked for. Each byte of a longer UTF-8 sequence is encoded on its own.
    bool keep =
        c < 0x80 &&
        (unreserved(c) || (norm && std::string_view("!#$&*+,/:;=?@[]").find(static_cast<char>(c)) !=
                                       std::string_view::npos));
    // A percent sign stays only in front of two hex digits, and the bound keeps both reads inside
    // the text. In "%41%zz%4" the first one stays, the second has no digits behind it and the
    // third only one, which gives "%41%25zz%254". Just the sign is decided here; the digits are
    // kept on their own turns as alphanumerics.
    if (norm && c == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) keep = true;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the NUL. The digits are lower case and padded,
      // so a tab gives "%09".
      char enc[4];
      std::snprintf(enc, sizeof enc, "%%%02x", c);
      out += enc;
    }
  }
  return out;
}

// Pieces that random texts for the escapers are made of: the bytes each escaper treats
// apart, escapes valid and not, URL schemes, runes, noncharacters and broken UTF-8.
const std::vector<std::string>& TextPieces() {
  // Chance puts pieces side by side, which makes cases no single piece holds: "%4" followed by "a"
  // is a valid escape, and "\xE2\x80" followed by a letter is a sequence cut short. The NUL is
  // built by count because the literal "\0" would convert to an empty string.
  static const std::vector<std::string> pieces = {"a",
                                                  "Z",
                                                  "0",
                                                  " ",
                                                  "<",
                                                  ">",
                                                  "&",
                                                  "'",
                                                  "\"",
                                                  "+",
                                                  "=",
                                                  "`",
                                                  "\t",
                                                  "\n",
                                                  "%",
                                                  "%4",
                                                  "%4a",
                                                  "%zz",
                                                  "/",
                                                  "?",
                                                  "#",
                                                  "~",
                                                  ":",
                                                  ",",
                                                  "javascript:",
                                                  "http://",
                                                  std::string(1, '\0'),
                                                  "\xC3\xA9",
                                                  "\xE2\x80\xA8",
                                                  "\xEF\xB7\x90" /* U+FDD0 */,
                                                  "\xEF\xBF\xBF" /* U+FFFF */,
                                                  "\xFF",
                                                  "\xE2\x80",
                                                  "plain words of text ",
                                                  "12345678"};
  return pieces;
}

TEST(Escapers, AgreeWithByteAtATimeFormsOnAnyText) {
  const std::vector<std::string>& pieces = TextPieces();
  // The fixed seed gives the same texts in every run, so a failure can be repeated. The sequence
  // of mt19937 is set by the standard, and taking a remainder instead of a library distribution
  // keeps the choices from depending on the library.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    // Every tenth text grows to at least 3000 bytes to get across the escapers' internal pieces;
    // the others aim at 0 to 39 bytes, where the edges of a text weigh most. Pieces are added
    // whole, so a text may run past its length.
    size_t length = round % 10 == 0 ? 3000 : random() % 40;
    while (in.size() < length)
      in += pieces[random() % pieces.size()];
    EXPECT_EQ(Escaped(HTMLEscape, in), SlowHTMLFamily(in, false, false)) << in;
    // For plain text the quoted attribute and RCDATA escapers give the same bytes as HTMLEscape,
    // so one slow form serves all three. They differ only for content declared as something else,
    // which the table covers.
    EXPECT_EQ(Escaped(AttrEscape, in), SlowHTMLFamily(in, false, false)) << in;
    EXPECT_EQ(Escaped(RCDATAEscape, in), SlowHTMLFamily(in, false, false)) << in;
    // NospaceEscape turns an empty text into ZgotmplZ, a rule the byte-by-byte form does not have;
    // the table has a case for it.
    if (!in.empty()) {
      EXPECT_EQ(Escaped(NospaceEscape, in), SlowHTMLFamily(in, true, false)) << in;
    }
    EXPECT_EQ(Escaped(URLEscape, in), SlowURL(in, false)) << in;
    EXPECT_EQ(Escaped(URLNormalize, in), SlowURL(in, true)) << in;
  }
}

// Chains of escapers have one-pass writers for the usual action; they must write what the
// stages write one after the other.
TEST(Escapers, ChainWritersAgreeWithTheirStages) {
  Set set("chains");
  AddEscaperFuncs(set);
  // The stages stand in the order in which they run, the attribute's escaper last, just as the
  // escaping pass lines them up for a quoted attribute.
  const std::vector<std::vector<std::string>> chains = {
      {"_html_template_urlnormalizer", "_html_template_attrescaper"},
      {"_html_template_urlfilter", "_html_template_urlnormalizer", "_html_template_attrescaper"},
      {"_html_template_urlescaper", "_html_template_attrescaper"},
      {"_html_template_jsvalescaper", "_html_template_attrescaper"},
      {"_html_template_cssvaluefilter", "_html_template_attrescaper"},
  };
  const std::vector<std::string>& pieces = TextPieces();
  std::mt19937 random(5);
  // Values that are not plain strings come first: numbers, a bool, a list and content declared as
  // URL, HTML or JS. A one-pass writer has to give the result of the stages for these as well.
  std::vector<Value> values = {Value(42),
                               Value(-7),
                               Value(true),
                               Value(1.5),
                               Value(1e21),
                               Value(List{"a b", 1}),
                               Value::URL("javascript:x y&z"),
                               Value::HTML("<b>&amp;</b>"),
                               Value::JS("a+b")};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    // Every fiftieth text reaches at least 1200 bytes, 40 of the 2000; the rest aim at 0 to 23
    // bytes.
    size_t length = i % 50 == 0 ? 1200 : random() % 24;
    while (text.size() < length)
      text += pieces[random() % pieces.size()];
    values.emplace_back(text);
    // Every seventh text is tried once more declared as a URL, because the URL stages treat that
    // type differently: the filter lets any scheme through.
    if (i % 7 == 0) values.push_back(Value::URL(text));
  }
  for (const auto& names : chains) {
    // Registers the chain in the set and returns the one name that stands for it, by which both
    // forms are then found.
    std::optional<std::string> name = AddEscaperChain(set, names);
    ASSERT_TRUE(name.has_value());
    // The writer takes a single value, whereas the append function takes a span of arguments and
    // can report an error. Both append to the text they are given.
    ValueWriter writer = set.FindValueWriter(*name);
    const AppendFunction* stages = set.FindAppendFunc(*name);
    // Both forms must exist before the loop calls them; calling an empty writer or following a
    // null pointer would bring down the whole test program.
    ASSERT_TRUE(writer);
    ASSERT_NE(stages, nullptr);
    for (const Value& v : values) {
      // Both outputs start with text already in them. A form that cleared its output or escaped
      // what stood there before would lose or change the prefix and show up in the comparison.
      std::string fast = "prefix ";
      std::string slow = "prefix ";
      writer(fast, v);
      // The span covers the one value in place, so the stages see the same object as the writer.
      ASSERT_TRUE((*stages)(slow, std::span<const Value>(&v, 1)).has_value());
      EXPECT_EQ(fast, slow) << *name << " of " << v.ToString();
    }
  }
}

// JSValEscape takes a Value and not a text with a content type, so these cases cannot go into the
// table of Cases.
TEST(Escapers, JSValues) {
  struct JSCase {
    const char* name;
    Value in;
    std::string want;
  };
  // Numbers, booleans and null get a blank on both sides, so 42 becomes " 42 " and cannot run into
  // the script text beside it; strings, lists and maps bring their own delimiters. Plain notation
  // holds for 0.000001, while 1e-7 and 1e21 are written with an exponent. Map keys come out sorted
  // whatever order they were given in. NaN has no JSON form and becomes null behind a comment that
  // names the problem. JSStr content keeps its backslash escapes and only gains the quotes, while
  // HTML content is written like any other string.
  const std::vector<JSCase> cases{
      {"string", Value("a<b>&'\""), "\"a\\u003cb\\u003e\\u0026'\\\"\""},
      {"int padded", Value(42), " 42 "},
      {"negative float", Value(-1.5), " -1.5 "},
      {"whole float", Value(3.0), " 3 "},
      {"large float", Value(1e21), " 1e+21 "},
      {"small float", Value(1e-7), " 1e-7 "},
      {"small plain float", Value(0.000001), " 0.000001 "},
      {"bool", Value(true), " true "},
      {"null", Value(), " null "},
      {"list", Value(List{Value(1), Value("x")}), "[1,\"x\"]"},
      {"map sorted", Value(Map{{"b", Value(2)}, {"a", Value(1)}}), "{\"a\":1,\"b\":2}"},
      {"trusted js", Value::JS("f(1)"), "f(1)"},
      {"trusted js string", Value::JSStr("a\\nb"), "\"a\\nb\""},
      {"trusted html is a string", Value::HTML("<b>"), "\"\\u003cb\\u003e\""},
      {"line separators", Value("\xE2\x80\xA8\xE2\x80\xA9"), "\"\\u2028\\u2029\""},
      {"controls", Value(std::string("\b\f\n\x01", 4)), "\"\\b\\f\\n\\u0001\""},
      {"invalid UTF-8", Value("\xFF"), "\"\\ufffd\""},
      {"NaN", Value(std::nan("")), " /* json: unsupported value: NaN */null "},
      {"script end in string", Value("</script>"), "\"\\u003c\\/script\\u003e\""},
      // A value taken for a division may land inside a regexp: its slashes cannot end it.
      {"slashes in strings", Value(Map{{"a/b", Value(List{Value("x/;alert(1);//")})}}),
       "{\"a\\/b\":[\"x\\/;alert(1);\\/\\/\"]}"},
  };
  for (const JSCase& c : cases)
    EXPECT_EQ(JSValEscape(c.in), c.want) << c.name;
}

// CSSValueFilter depends on this decoding to see through escapes, so the cases settle where an
// escape ends and the following text begins.
TEST(Escapers, DecodeCSS) {
  // An escape takes at most six hex digits, so "\0000411" is U+0041 followed by a plain "1". One
  // white space behind the digits belongs to the escape and vanishes, with CR LF counting as one:
  // "\41 B" gives "AB". A backslash before anything else stands for that character, and one at the
  // very end is dropped. In "\110000" six digits would pass U+10FFFF, so five are read as U+11000,
  // four bytes in UTF-8, and the last 0 stays as text.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},
      {"foo", "foo"},
      {"\\41", "A"},
      {"\\41 B", "AB"},
      {"\\A B", "\nB"},
      {"\\000041", "A"},
      {"\\0000411", "A1"},
      {"\\\\", "\\"},
      {"\\\"x", "\"x"},
      {"\\41\r\nB", "AB"},
      {"a\\", "a"},
      {"\\110000",
       "\xF0\x91\x80\x80"
       "0"},  // too large: five digits taken instead
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(DecodeCSS(in), want) << in;
}

}  // namespace
}  // namespace tmpl::escape
