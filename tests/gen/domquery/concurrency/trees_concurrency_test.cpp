#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery {
namespace {

std::string page(int n) {
  std::string text = "<div class=\"p\">";
  for (int i = 0; i < 50; ++i)
    text += "<p id=\"x" + std::to_string(n) + "\">t<br></p>";
  return text + "</div><script>a<b</script>";
}

// Separate trees share nothing: threads parse, edit and serialise their own trees at once.
TEST(TreesConcurrency, SeparateTreesOnSeparateThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      for (int round = 0; round < 50; ++round) {
        const NodePtr root = LoadHTML(page(t));
        for (const NodePtr& element : root->QuerySelectorAll("*"))
          element->ClassListAdd("c");
        root->QuerySelector("p")->SetOuterHTML("<i>x</i>");
        results[t] = root->InnerHTML();
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(results[t].rfind("<div class=\"p c\"><i>x</i><p id=\"x", 0), 0u) << results[t];
  }
}

// Nodes of one parse share storage that is freed with the last of them; nodes handed to other
// threads and dropped there while the parsing thread drops the rest must free it exactly once.
TEST(TreesConcurrency, NodesDroppedOnOtherThreads) {
  for (int round = 0; round < 20; ++round) {
    NodePtr root = LoadHTML(page(round));
    std::vector<NodePtr> nodes = root->QuerySelectorAll("p");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      std::vector<NodePtr> share(nodes.begin() + t * 10, nodes.begin() + t * 10 + 10);
      threads.emplace_back([share = std::move(share)]() mutable {
        std::size_t size = 0;
        for (const NodePtr& node : share)
          size += node->token.size();
        EXPECT_GT(size, 0u);
        share.clear();
      });
    }
    nodes.clear();
    root.reset();
    for (std::thread& thread : threads)
      thread.join();
  }
}

}  // namespace
}  // namespace domquery
