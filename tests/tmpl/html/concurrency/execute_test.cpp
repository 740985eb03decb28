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

// Planned fields remember where they sat in the last row, in the shared tree: threads whose
// rows put the field elsewhere keep rewriting that hint while the others read it.
TEST(TemplateConcurrency, RowsOfOtherShapesOnEveryThread) {
  auto t = Template::Parse("p", "{{range .}}<b>{{.Name}}</b>{{end}}");
  ASSERT_TRUE(t) << t.error().message;
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Thread i puts i keys before "Name" in every row.
      List rows;
      for (int r = 0; r < 4; ++r) {
        Map row;
        for (int k = 0; k < i; ++k)
          row.emplace(std::string(1, static_cast<char>('A' + k)), k);
        row.emplace("Name", std::to_string(i) + "<" + std::to_string(r));
        rows.push_back(Value(std::move(row)));
      }
      std::string want;
      for (int r = 0; r < 4; ++r)
        want += "<b>" + std::to_string(i) + "&lt;" + std::to_string(r) + "</b>";
      Value data(std::move(rows));
      for (int n = 0; n < 200; ++n) {
        auto out = t->Execute(data);
        if (!out || *out != want) ++mismatches;
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tmpl::html
