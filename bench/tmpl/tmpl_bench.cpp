// Parse+escape of an 8 KiB page template, and executing it with a data map of 50 values
// and a 100-row range. Goals: parse+escape under 200 us, execution under 20 us.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "pkg/tmpl/html/template.hpp"

namespace {

// A product list page: head with metadata, navigation, a table of rows, a script with
// data, and enough static markup to weigh 8 KiB, with values in every kind of context.
std::string PageTemplate() {
  // The field names written into the text must match the keys that PageData fills in; a value
  // added to one belongs in the other too.
  std::string t;
  t += "<!DOCTYPE html>\n<html lang=\"{{.Lang}}\">\n<head>\n<meta charset=\"utf-8\">\n";
  t += "<title>{{.Title}} | {{.Site}}</title>\n";
  t += "<meta name=\"description\" content=\"{{.Description}}\">\n";
  t += "<link rel=\"canonical\" href=\"{{.BaseURL}}/products?page={{.Page}}\">\n";
  t += "<style>\n  body { font-family: {{.Font}}; color: {{.Color}}; }\n"
       "  .hero { background: url({{.HeroImage}}) no-repeat; }\n</style>\n</head>\n<body>\n";
  t += "<header class=\"site-header\">\n  <a class=\"logo\" href=\"{{.BaseURL}}/\">{{.Site}}</a>\n"
       "  <nav>\n";
  // Each pass uses two keys: for i = 0 the link takes its address from Nav0URL, and both its title
  // attribute and its text from Nav0, so the same value is escaped for an attribute and for
  // element content.
  for (int i = 0; i < 8; ++i) {
    t += "    <a href=\"{{.Nav" + std::to_string(i) + "URL}}\" title=\"{{.Nav" + std::to_string(i) +
         "}}\">{{.Nav" + std::to_string(i) + "}}</a>\n";
  }
  t += "  </nav>\n  <form action=\"{{.BaseURL}}/search\" method=\"get\">"
       "<input name=q value=\"{{.Query}}\"></form>\n</header>\n";
  t += "<main>\n<section class=\"hero\" style=\"color: {{.HeroColor}}\">\n"
       "  <h1>{{.Title}}</h1>\n  <p>{{.Intro}}</p>\n</section>\n";
  for (int i = 0; i < 10; ++i) {
    t += "<p class=\"note\">{{.Note" + std::to_string(i) +
         "}} Our catalogue is updated "
         "every morning; prices include taxes and shipping within the country. Orders "
         "placed before noon leave the warehouse the same day.</p>\n";
  }
  t += "<table class=\"products\">\n<thead><tr><th>Name</th><th>Price</th><th>Stock</th>"
       "<th></th></tr></thead>\n<tbody>\n";
  // Inside the range the dot is the current row, so $.Ref is needed to reach the top-level Ref.
  // The body puts row values into an id, a URL path, element text and an onclick script, and the
  // if picks the class by $row.Sale.
  t += "{{range $i, $row := .Rows}}<tr id=\"row-{{$i}}\" class=\"{{if $row.Sale}}sale{{else}}"
       "regular{{end}}\">\n  <td><a href=\"/products/{{$row.Slug}}?ref={{$.Ref}}\">{{$row.Name}}"
       "</a></td>\n  <td>{{$row.Price}}</td><td>{{$row.Stock}}</td>\n  <td><button "
       "onclick=\"add({{$row.ID}})\">Add</button></td>\n</tr>\n{{end}}";
  t += "</tbody>\n</table>\n";
  t += "<aside>\n";
  for (int i = 0; i < 10; ++i) {
    t += "  <div class=\"card\"><h3>{{.Card" + std::to_string(i) +
         "}}</h3><p>Free returns within thirty days, no questions asked.</p></div>\n";
  }
  t += "</aside>\n</main>\n<footer>\n  <p>&copy; {{.Year}} {{.Site}}. {{.Footer}}</p>\n"
       "  <a href=\"mailto:{{.Email}}\">{{.Email}}</a>\n</footer>\n";
  // User appears twice on purpose of context: bare, where the escaper has to produce a whole
  // JavaScript value, and inside a quoted string, where it only fills in characters.
  t += "<script>\n  var config = {user: {{.User}}, page: {{.Page}}, total: {{.Total}}};\n"
       "  var greeting = \"Hello, {{.User}}\";\n</script>\n";
  // Adds whole blocks until the text has at least 8192 bytes, so it may overshoot by part of a
  // block. The closing tags follow and add 16 more bytes.
  while (t.size() < 8192) {
    t += "<!-- padding comment that the escaper removes -->\n<p class=\"filler\">Lorem ipsum "
         "dolor sit amet, consectetur adipiscing elit.</p>\n";
  }
  t += "</body>\n</html>\n";
  return t;
}

// Builds one map with 55 keys: 18 listed here, 16 for the navigation, 10 notes, 10 cards and Rows.
// Several values contain angle brackets, quotes or ampersands, so that escaping has characters to
// replace and not just text to copy.
tmpl::Value PageData() {
  tmpl::Map m{
      {"Lang", "en"},
      {"Title", "Products <sale>"},
      {"Site", "Vorn Shop"},
      {"Description", "Everything \"you\" need & more"},
      {"BaseURL", "https://shop.example.com"},
      {"Page", 3},
      {"Font", "Helvetica"},
      {"Color", "#333"},
      {"HeroImage", "/img/hero.png"},
      {"Query", "red shoes"},
      {"HeroColor", "white"},
      {"Intro", "Fresh arrivals every week."},
      {"Ref", "home page"},
      {"Year", 2026},
      {"Footer", "All rights reserved."},
      {"Email", "shop@example.com"},
      {"User", "Ann <admin>"},
      {"Total", 100},
  };
  // For i = 2 this adds Nav2 as "Section 2" and Nav2URL as "/section/2". The bound must follow the
  // navigation loop in PageTemplate, as the bounds of the two loops below must follow its notes
  // and cards.
  for (int i = 0; i < 8; ++i) {
    m.emplace("Nav" + std::to_string(i), "Section " + std::to_string(i));
    m.emplace("Nav" + std::to_string(i) + "URL", "/section/" + std::to_string(i));
  }
  for (int i = 0; i < 10; ++i)
    m.emplace("Note" + std::to_string(i), "Note & remark");
  for (int i = 0; i < 10; ++i)
    m.emplace("Card" + std::to_string(i), "Card title");
  tmpl::List rows;
  for (int i = 0; i < 100; ++i) {
    // Row 3, for example, gets Slug "item-3", Name "Item <3>", Price 12.5, Stock 9 and Sale true.
    // Sale holds for each third row starting at 0, which is 34 of the 100, so both branches of the
    // template's if are run.
    rows.push_back(tmpl::Value(tmpl::Map{
        {"ID", i},
        {"Slug", "item-" + std::to_string(i)},
        {"Name", "Item <" + std::to_string(i) + ">"},
        {"Price", 9.5 + i},
        {"Stock", i * 3},
        {"Sale", i % 3 == 0},
    }));
  }
  m.emplace("Rows", tmpl::Value(std::move(rows)));
  return tmpl::Value(std::move(m));
}

// The template text is built once outside the loop, so the time covers parsing and escaping but
// not the string building.
void BM_ParseAndEscape(benchmark::State& state) {
  std::string text = PageTemplate();
  for (auto _ : state) {
    auto t = tmpl::html::Template::Parse("page.gen.tpl", text);
    if (!t) {
      state.SkipWithError(t.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(t);
  }
  // Set after the loop, outside the timed part. It reports the real size of the input, which is a
  // little over 8 KiB.
  state.counters["template_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndEscape)->Unit(benchmark::kMicrosecond);

// Parses the template and builds the data once, then reuses both in each pass, so only execution
// is timed. A template that fails to parse skips the benchmark before the loop is entered.
void BM_Execute(benchmark::State& state) {
  auto t = tmpl::html::Template::Parse("page.gen.tpl", PageTemplate());
  if (!t) {
    state.SkipWithError(t.error().message.c_str());
    return;
  }
  tmpl::Value data = PageData();
  // Keeps the size of the latest output for the counter below; it stays 0 if the first execution
  // fails.
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = t->Execute(data);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      break;
    }
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Execute)->Unit(benchmark::kMicrosecond);

}  // namespace
