// Writes random HTML-like texts, one JSON object a line: {"input": text, "scoped": the text
// after the class marking of the template scoping pass}. scoping.mjs reads them and compares
// what an HTML parser makes of both. The pieces hold every construct the fragment model must
// read as HTML does: quoted values with < and >, single-quoted and unquoted values, template
// actions with quotes, self-closing SVG tags, tag names ending at white space, raw-text
// elements, comments (conditional ones too), code sections, lone "<", duplicate attributes.
// SVG and MathML come whole: markup that breaks out of foreign content (a "</ul>" closing an
// HTML element around it) follows the HTML parser's tree, which the model does not build.
//
//   scoping_pairs COUNT SEED

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pkg/gen/html/html.hpp"

namespace {

const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = {
      "<div>",
      "</div>",
      "<p class=\"a b\">",
      "</p>",
      "<span data-unit=\" px\">",
      "</span>",
      "<br>",
      "<br/>",
      "<img src=\"a.png\" alt='x'>",
      "<input type=text value=a disabled>",
      "<button type=button onclick=\"openViewer()\">",
      "</button>",
      "<source media=\"(width < 800px)\" srcset=\"a.webp 1x, b.webp 2x\">",
      "<a href=\"{{printf \"%s\" .X}}\" title='a>b'>",
      "</a>",
      "<a href='{{.U}}' class=x class=y>",
      "<p\nid=\"n\"\tclass=z>",
      "<link\n href=\"a.css\">",
      "<svg viewBox=\"0 0 2 2\"><path d=\"M0 0h2\"/><circle r=1 /><title>logo</title>"
      "<style>a>b{c:d}</style><g><use href=\"#i\"/></g></svg>",
      "<math><mi>x</mi><mo><</mo></math>",
      "<textarea>",
      "</textarea>",
      "<TITLE>",
      "</title>",
      "<noscript>",
      "</noscript>",
      "<xmp>",
      "</xmp>",
      "<iframe>",
      "</iframe>",
      "<script>",
      "<SCRIPT type=\"module\">",
      "</script>",
      "<style>",
      "</style>",
      "<template>",
      "</template>",
      "<!-- c <b>x</b> -->",
      "<!--[if lt IE 9]><script src=h.js></script><![endif]-->",
      "<!DOCTYPE html>",
      "<![CDATA[a>b<i>]]>",
      "<?php echo '<b>'; ?>",
      "<?import x>",
      " <= ",
      "a < b",
      "1/2",
      "{{.Name}}",
      "{{if .A}}",
      "{{end}}",
      "x",
      "text ",
      "\n",
      "\t",
      "&amp;",
      "caf\xc3\xa9",
      "<ul>",
      "<li>",
      "</li>",
      "</ul>",
      "<table>",
      "<td>",
      "</table>",
      "<block id=\"b\">",
      "</block>",
      "<h2 class=\"card-title\">",
      "</h2>",
      "<div {{if .X}}hidden{{end}} id=d>",
      "<option selected value=\"1\">"};
  return all;
}

std::string randomText(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> count(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, pieces().size() - 1);
  std::string text;
  for (std::size_t n = count(rng); n > 0; --n)
    text += pieces()[pick(rng)];
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1u);
  for (long i = 0; i < count; ++i) {
    const std::string input = randomText(rng);
    nlohmann::json line = {{"input", input}, {"scoped", gen::html::AddClassAttr(input, "Cmpnt")}};
    const std::string out = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}
