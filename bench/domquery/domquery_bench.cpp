// Throughput of the HTML fragment model on template-sized input: parsing, serialising, the
// class-marking walk of the scoping pass and the block-unwrapping loop of the layout pass.

#include <benchmark/benchmark.h>

#include <string>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace {

using domquery::LoadHTML;
using domquery::NodePtr;

// A page template of about size bytes: a head with a style sheet, repeated cards with
// attributes, template actions, void elements and links, and a script at the end.
std::string makeTemplate(std::size_t size) {
  std::string text =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>{{.Title}}</title>\n<style>\n.card { color: #333; padding: 4px 8px; }\n"
      ".card > h2:hover { color: red; }\n@media (max-width: 600px) { .card { padding: 0; } }\n"
      "</style></head>\n<body class=\"page\">\n";
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "<div class=\"card item\" id=\"c" + n + "\">\n  <h2 class=\"title\">Heading " + n +
            " {{.Name}}</h2>\n  <p>Some text with <a href=\"/x?a=1&amp;b=" + n +
            "\">a link</a> and <b>bold</b> words, caf\xc3\xa9.</p>\n"
            "  <img src=\"/app/pub/img/a.png\" alt=\"pic\" webp w=\"320\">\n"
            "  <ul><li>one</li><li>{{if .X}}two{{end}}</li></ul><br>\n</div>\n";
  }
  text +=
      "<script>\ndocument.querySelectorAll('.card').forEach(c => {\n  if (c.id < 'c9' && "
      "c.dataset.x > 1) { c.innerHTML = '<b>' + c.id + '</b>'; }\n});\n</script>\n"
      "</body></html>\n";
  return text;
}

const std::string& pageTemplate() {
  static const std::string text = makeTemplate(100 * 1024);
  return text;
}

void BM_Tokenize(benchmark::State& state) {
  const std::string& text = pageTemplate();
  for (auto _ : state)
    benchmark::DoNotOptimize(domquery::getTokenList(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Tokenize);

void BM_Parse(benchmark::State& state) {
  const std::string& text = pageTemplate();
  for (auto _ : state)
    benchmark::DoNotOptimize(LoadHTML(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Parse);

void BM_Serialise(benchmark::State& state) {
  const std::string& text = pageTemplate();
  const NodePtr root = LoadHTML(text);
  for (auto _ : state)
    benchmark::DoNotOptimize(root->InnerHTML());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Serialise);

void BM_ParseAndSerialise(benchmark::State& state) {
  const std::string& text = pageTemplate();
  for (auto _ : state) {
    const NodePtr root = LoadHTML(text);
    std::string out = root->InnerHTML();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndSerialise);

// Many scripts and no style sheet after them: finding where each script ends must not look
// ahead through the rest of the page.
void BM_ParseManyScripts(benchmark::State& state) {
  std::string text;
  while (text.size() < 100 * 1024) {
    text += "<script>var s = \"</span>\"; if (a < b) { f(); }</script><p class=\"x\">t</p>\n";
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(LoadHTML(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseManyScripts);

// The scoping pass: every element gets the component class, then the page is written back.
void BM_ClassListAddOnEveryElement(benchmark::State& state) {
  const std::string& text = pageTemplate();
  std::size_t elements = 0;
  for (auto _ : state) {
    const NodePtr root = LoadHTML(text);
    const std::vector<NodePtr> all = root->QuerySelectorAll("*");
    for (const NodePtr& element : all)
      element->ClassListAdd("aBcDeFgH");
    std::string out = root->InnerHTML();
    benchmark::DoNotOptimize(out);
    elements = all.size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_ClassListAddOnEveryElement);

// The layout pass's clean-up: take the first block, replace it by its content, query again.
// Every step re-parses the parent's content, as the editing rules require.
void BM_UnwrapNestedBlocks(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += "<block id=\"b\"><p class=\"x\">text " + std::to_string(i) + "</p>";
  for (int i = 0; i < depth; ++i)
    text += "</block>";
  for (auto _ : state) {
    const NodePtr root = LoadHTML(text);
    for (auto blocks = root->QuerySelectorAll("block"); !blocks.empty();
         blocks = root->QuerySelectorAll("block")) {
      blocks[0]->SetOuterHTML(blocks[0]->InnerHTML());
    }
    benchmark::DoNotOptimize(root->InnerHTML());
  }
  state.SetComplexityN(depth);
}
BENCHMARK(BM_UnwrapNestedBlocks)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
