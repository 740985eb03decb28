// vorn-render TEMPLATE [DATA.json]: executes a template file with JSON data and prints the
// output, so that application developers can see what a template makes of their data.
// Failures go to standard error with exit status 1.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "pkg/tmpl/html/template.hpp"
#include "tools/vorn-render/json_data.hpp"

namespace {

int Fail(const std::string& message) {
  std::cerr << message << '\n';
  return 1;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return Fail("usage: vorn-render TEMPLATE [DATA.json]");
  std::string path = argv[1];
  tmpl::Value data = tmpl::Value(tmpl::Map{});
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return Fail(std::string("open ") + argv[2] + ": cannot read the file");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = vorn_render::ValueFromJSON(text);
    if (!parsed) return Fail(std::string(argv[2]) + ": " + parsed.error().message);
    data = std::move(*parsed);
  }
  auto page = tmpl::html::Template::ParseFile(BaseName(path), path);
  if (!page) return Fail(page.error().message);
  auto out = page->Execute(data);
  if (!out) return Fail(out.error().message);
  std::fwrite(out->data(), 1, out->size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
