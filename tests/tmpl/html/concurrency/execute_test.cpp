// A parsed template is read-only: many threads may execute it at once.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pkg/tmpl/html/template.hpp"

namespace tmpl::html {
namespace {

TEST(TemplateConcurrency, ManyThreadsExecuteOneTemplate) {
  auto t = Template::Parse("p",
                           "{{define \"row\"}}<li title=\"{{.}}\">{{.}}</li>{{end}}"
                           "<ul>{{range .L}}{{template \"row\" .}}{{end}}</ul>"
                           "<script>var d = {{.L}};</script><a href=\"/q?x={{.U}}\">");
  ASSERT_TRUE(t) << t.error().message;
  const std::string want =
      "<ul><li title=\"&lt;a&gt;\">&lt;a&gt;</li><li title=\"b&amp;c\">b&amp;c</li></ul>"
      "<script>var d = [\"\\u003ca\\u003e\",\"b\\u0026c\"];</script><a href=\"/q?x=a%20b\">";
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      Value data(Map{{"L", Value(List{Value("<a>"), Value("b&c")})}, {"U", Value("a b")}});
      for (int n = 0; n < 200; ++n) {
        auto out = t->Execute(data);
        if (!out || *out != want) ++mismatches;
      }
      (void)i;
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(
      *t->Execute(Value(Map{{"L", Value(List{Value("<a>"), Value("b&c")})}, {"U", Value("a b")}})),
      want);
}

}  // namespace
}  // namespace tmpl::html
