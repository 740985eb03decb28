// Loads arbitrary bytes, checks that serialising gives them back and that the tokens follow
// the rules, then queries and edits the tree and checks the text each edit produces.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "tests/gen/domquery/edit_checks.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unclosed elements make every close-node lookup print a line; keep the output quiet.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const domquery::NodePtr root = domquery::LoadHTML(text);
  const char* failure = domquery::reference::CheckLoad(text, root);
  if (failure == nullptr) {
    failure = domquery::reference::CheckEdits(root, std::hash<std::string_view>{}(text));
  }
  if (failure != nullptr) {
    std::fprintf(stderr, "domquery fuzz: %s\n", failure);
    std::abort();
  }
  return 0;
}
