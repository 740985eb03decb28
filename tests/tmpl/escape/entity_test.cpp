// Character references decoded as browsers decode them in attribute values.

#include "pkg/tmpl/escape/entity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tmpl::escape {
namespace {

// &lt decodes without its semicolon, even with text right behind it, so &ltx gives <x. &#0;
// becomes U+FFFD and &#128; the euro sign, as in windows-1252. Unknown names and references
// without digits stay as written.
TEST(Entity, UnescapeHTML) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a&amp;b", "a&b"},
      {"&quot;&#39;&#x27;&#X3c;", "\"''<"},
      {"&lt", "<"},
      {"&ltx", "<x"},
      {"&apos;&sol;&bsol;", "'/\\"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&unknown;", "&unknown;"},
      {"&#;", "&#;"},
      {"&", "&"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(UnescapeHTML(in), want) << in;
}

}  // namespace
}  // namespace tmpl::escape
