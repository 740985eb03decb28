// The attribute scanner behind Node's attribute operations, through the public API: every
// element of a parsed fragment has its attributes listed, read, set, removed and its class
// list extended. Properties: nothing crashes; each name is listed once and Get/Has agree with
// the list; a start tag rewritten from its own attributes lists the same attributes and keeps
// its tag name; setting, removing and adding a class change exactly that attribute.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/domquery/node.hpp"

namespace {

// A failed property names its line, so a crash report says which property broke.
void Check(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "property failed at line %u\n", static_cast<unsigned>(where.line()));
  std::abort();
}

// The listed attributes, less a nameless one, which a start tag has no way to write back
// (the scanner, reading names as HTML does, gives none).
std::vector<domquery::Attribute> Entries(const domquery::Attributes& attributes) {
  std::vector<domquery::Attribute> entries;
  for (const auto& a : attributes)
    if (!a.name.empty() || !a.value.empty()) entries.push_back(a);
  return entries;
}

void CheckListing(const domquery::Node& node) {
  domquery::Attributes listed = node.AttributeList();
  std::set<std::string> names;
  for (const auto& [name, value, form] : listed) {
    Check(names.insert(name).second);
    Check(node.HasAttribute(name));
    Check(node.GetAttribute(name) == value);
  }
}

// Every attribute round-trips through a rewritten start tag: each value is written in its
// form, or quoted so that it reads back the same. All but a name that begins with "=" (HTML
// reads "<a =x>" so): written after a bare attribute it reads as that one's value.
void CheckEdits(domquery::Node& node, std::string_view value) {
  const std::string tag = node.TagName();
  const auto before = Entries(node.AttributeList());
  for (const auto& a : before)
    if (a.name.starts_with('=')) return;

  node.RemoveAttribute("never listed");  // names hold no space: rewrites the tag as it is
  Check(node.TagName() == tag);
  Check(Entries(node.AttributeList()) == before);

  node.SetAttribute("data-fuzz", value);
  Check(node.GetAttribute("data-fuzz") == value);
  auto after_set = Entries(node.AttributeList());
  auto expected = before;
  bool replaced = false;
  for (auto& a : expected)
    if (a.name == "data-fuzz") a.value = std::string(value), replaced = true;
  if (!replaced) expected.push_back({"data-fuzz", std::string(value)});
  Check(after_set == expected);

  node.RemoveAttribute("data-fuzz");
  Check(!node.HasAttribute("data-fuzz"));
  std::erase_if(expected, [](const domquery::Attribute& a) { return a.name == "data-fuzz"; });
  Check(Entries(node.AttributeList()) == expected);

  std::vector<std::string> classes = node.ClassList();
  node.ClassListAdd("fuzzClass");
  std::vector<std::string> grown = node.ClassList();
  Check(!grown.empty() && grown.back() == "fuzzClass");
  Check(node.TagName() == tag);
}

// A value for SetAttribute made of the input's letters and digits, at most 16 of them.
std::string ValueFrom(std::string_view input) {
  std::string value;
  for (char c : input) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) value.push_back(c);
    if (value.size() == 16) break;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unclosed tags are reported on standard output; keep the fuzzer's console quiet.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  domquery::NodePtr root = domquery::LoadHTML(input);
  std::string value = ValueFrom(input);
  int edited = 0;
  for (const domquery::NodePtr& node : root->QuerySelectorAll("*")) {
    CheckListing(*node);
    if (edited++ < 64) CheckEdits(*node, value);
  }
  return 0;
}
