// Development mode as an author uses it: save a template, see the page again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

// How long saves must be quiet before the program regenerates: long enough that a burst of
// saves stays one burst on a busy machine.
constexpr std::chrono::milliseconds kSettle{300};

using namespace std::chrono_literals;
using testsupport::TempDir;

// A home page in a layout, with a partial and a script of its own, so that a page served in the
// middle of a regeneration would show (a part or layout element left, a missing script).
std::string HomePage(const std::string& version) {
  return "<layout src=\"/app/layouts/main.tpl\">\n"
         "<block id=\"content\">\n"
         "<part src=\"/app/parts/card.tpl\"><h1>" +
         version +
         "</h1></part>\n"
         "<script>console.log(\"" +
         version +
         "\")</script>\n"
         "</block>\n"
         "</layout>\n";
}

class Development : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& root = dir_.path();
    testsupport::MakeAppSkeleton(root);
    testsupport::WriteFile(root + "/app/layouts/main.tpl",
                           "<html><body><main><block id=\"content\"></block></main></body></html>");
    testsupport::WriteFile(root + "/app/parts/card.tpl", "<div class=\"card\"><slot></slot></div>");
    testsupport::MakeDirs(root + "/app/route/home");
    Save(HomePage("version-1"));
    vorn_ = testsupport::StartServing(
        VORN_BINARY, root, port_, {},
        {"VORN_DEV=1", "VORN_DEV_SETTLE_MS=" + std::to_string(kSettle.count())});
    ASSERT_TRUE(vorn_);
  }
  void TearDown() override {
    if (!vorn_) return;
    vorn_->Signal(SIGTERM);
    EXPECT_EQ(vorn_->Wait(), 0);
    EXPECT_EQ(vorn_->Stderr().find("Sanitizer"), std::string::npos) << vorn_->Stderr();
  }

  void Save(const std::string& page) {
    // Written elsewhere and renamed into place, so that neither the watch nor the generator
    // ever sees half a file (a name holding ".tpl" beside it would be a page of its own).
    const std::string staged = dir_.path() + "/staged";
    testsupport::WriteFile(staged, page);
    std::filesystem::rename(staged, dir_.path() + "/app/route/home/index.tpl");
  }

  // One answer on the events path: the next event after regeneration `seen`, or none after the
  // server's wait.
  testsupport::Response Events(int seen) {
    return testsupport::Get(port_, "/app/pub/_vorn/events?g=" + std::to_string(seen));
  }

  // The next event after `seen`, asking again as a browser does while none came (a slow build
  // may take longer than one wait to regenerate).
  testsupport::Response EventAfter(int seen) {
    testsupport::Response answer;
    for (int attempt = 0; attempt < 10; ++attempt) {
      answer = Events(seen);
      if (answer.body.find("nothing new") == std::string::npos) break;
    }
    return answer;
  }

  int Regenerations() const {
    return testsupport::CountOf(vorn_->Stdout(), "Regenerated the pages in ");
  }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testsupport::Program> vorn_;
};

TEST_F(Development, ASavedTemplateIsServedAfterOneReloadEvent) {
  auto first = testsupport::Get(port_, "/");
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("version-1"), std::string::npos);
  EXPECT_NE(first.body.find("new EventSource(\"/app/pub/_vorn/events?g=0\")"), std::string::npos)
      << first.body;

  Save(HomePage("version-2"));
  auto event = EventAfter(0);
  EXPECT_EQ(event.status, 200);
  EXPECT_EQ(event.Get("Content-Type"), "text/event-stream; charset=utf-8");
  EXPECT_EQ(event.body, "retry: 250\nid: 1\nevent: reload\ndata: 1\n\n");
  auto second = testsupport::Get(port_, "/");
  EXPECT_NE(second.body.find("version-2"), std::string::npos) << second.body;
  EXPECT_NE(second.body.find("events?g=1"), std::string::npos);

  // A browser that saw the last one waits, and is answered without an event when nothing
  // changes.
  auto idle = Events(1);
  EXPECT_EQ(idle.body, "retry: 250\n: nothing new\n\n");
}

TEST_F(Development, ABrokenSaveShowsTheOverlayUntilTheNextGoodOne) {
  std::string broken = HomePage("version-2");
  broken.replace(broken.find("parts/card.tpl"), 14, "parts/crad.tpl");
  Save(broken);
  auto failure = EventAfter(0);
  EXPECT_NE(failure.body.find("id: 1\nevent: failure\ndata: \""), std::string::npos)
      << failure.body;
  EXPECT_NE(failure.body.find("open app/parts/crad.gen.tpl: no such file or directory"),
            std::string::npos)
      << failure.body;

  auto page = testsupport::Get(port_, "/");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<pre id=\"vorn-overlay\""), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("in app/route/home/index.tpl:3)"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("&gt;     3 | &lt;part src=&#34;/app/parts/crad.tpl&#34;&gt;"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("events?g=1"), std::string::npos);

  Save(HomePage("version-3"));
  auto reload = EventAfter(1);
  EXPECT_NE(reload.body.find("event: reload"), std::string::npos) << reload.body;
  auto fixed = testsupport::Get(port_, "/");
  EXPECT_EQ(fixed.status, 200);
  EXPECT_NE(fixed.body.find("version-3"), std::string::npos);
  EXPECT_EQ(fixed.body.find("vorn-overlay\">"), std::string::npos);
}

TEST_F(Development, ABurstOfSavesGivesOneRegeneration) {
  for (int i = 0; i < 10; ++i) {
    Save(HomePage("burst-" + std::to_string(i)));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_NE(EventAfter(0).body.find("id: 1\n"), std::string::npos);
  EXPECT_NE(Events(1).body.find("nothing new"), std::string::npos);
  EXPECT_EQ(Regenerations(), 1) << vorn_->Stdout();
  EXPECT_NE(testsupport::Get(port_, "/").body.find("burst-9"), std::string::npos);
}

TEST_F(Development, RequestsDuringRegenerationsGetAWholeOldOrNewPage) {
  std::atomic<bool> saving{true};
  std::vector<std::string> bad;
  int answered = 0;
  std::thread reader([&] {
    while (saving.load()) {
      auto page = testsupport::Get(port_, "/");
      ++answered;
      const bool whole = page.status == 200 && page.body.find("<part") == std::string::npos &&
                         page.body.find("<layout") == std::string::npos &&
                         page.body.find("</main>") != std::string::npos &&
                         page.body.find("pub/gen/") != std::string::npos;
      if (!whole) bad.push_back(std::to_string(page.status) + ": " + page.body.substr(0, 300));
    }
  });
  for (int i = 0; i < 12; ++i) {
    Save(HomePage("round-" + std::to_string(i)));
    std::this_thread::sleep_for(kSettle + 150ms);  // each save regenerates on its own
  }
  saving = false;
  reader.join();
  EXPECT_TRUE(bad.empty()) << bad.size() << " of " << answered << ", first " << bad.front();
  EXPECT_GT(Regenerations(), 2);
  // Each regeneration names the page's script anew; only the one the page loads is left.
  int scripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "/app/pub/gen"))
    scripts += entry.path().string().ends_with(".gen.js");
  EXPECT_EQ(scripts, 1);
}

}  // namespace
