// What the program serves after its generator ran: nothing of a failed generation, HTML pages,
// and the same from a copy of the program and its app/ directory anywhere.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "pkg/tmpl/funcs.hpp"
#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Program;
using testsupport::TempDir;

// The home page of the built-in application renders app/route/home/index.tpl of the working
// directory.
void LayHome(const std::string& root, const std::string& page) {
  testsupport::MakeAppSkeleton(root);
  testsupport::WriteFile(root + "/app/route/home/index.tpl", page);
  testsupport::WriteFile(root + "/app/parts/card.tpl", "<div class=\"card\"><slot></slot></div>");
  testsupport::WriteFile(root + "/app/layouts/main.tpl",
                         "<html><body><block id=\"content\"></block></body></html>");
  testsupport::WriteFile(root + "/app/pub/a.txt", "static\n");
}

// The lines the program printed after "Server Running".
std::string AfterServerRunning(const std::string& out) {
  const auto at = out.find("Server Running\n");
  return at == std::string::npos ? "(no Server Running)" : out.substr(at + 15);
}

struct BrokenSite {
  const char* name;
  std::string page;
  std::string failure;
};

TEST(Generation, AFailedGenerationIsNeverServedAsSuccess) {
  const BrokenSite cases[] = {
      {"a typo in a part src",
       "<section><part src=\"/app/parts/crad.tpl\"><p>x</p></part></section>",
       "open app/parts/crad.gen.tpl: no such file or directory (<part "
       "src=\"/app/parts/crad.tpl\"> in app/route/home/index.tpl:1)"},
      {"a typo in a layout src",
       "<layout src=\"/app/layouts/mian.tpl\"><block id=\"content\">x</block></layout>",
       "open app/layouts/mian.gen.tpl: no such file or directory (<layout "
       "src=\"/app/layouts/mian.tpl\"> in app/route/home/index.tpl:1)"},
  };
  const std::string notServed =
      "Pages are not being served (every page answers 500) until a generation succeeds: ";
  for (const BrokenSite& c : cases) {
    for (const bool dev : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dev ? ", development mode" : ""));
      TempDir dir;
      LayHome(dir.path(), c.page);
      int port = 0;
      auto vorn = testsupport::StartServing(VORN_BINARY, dir.path(), port, {},
                                            {dev ? "VORN_DEV=1" : "VORN_DEV=0"});
      ASSERT_TRUE(vorn);
      auto page = testsupport::Get(port, "/");
      EXPECT_EQ(page.status, 500);
      if (dev) {
        // The failure over the author's source, the failing line marked.
        EXPECT_EQ(page.Get("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page.body.find(tmpl::HTMLEscapeString(notServed + c.failure)), std::string::npos)
            << page.body;
        EXPECT_NE(page.body.find("app/route/home/index.tpl:1\n&gt;     1 | " +
                                 tmpl::HTMLEscapeString(c.page.substr(0, 20))),
                  std::string::npos)
            << page.body;
      } else {
        EXPECT_EQ(page.Get("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(page.body, "Internal Server Error\n");
      }
      auto file = testsupport::Get(port, "/app/pub/a.txt");
      EXPECT_EQ(file.status, 200);
      EXPECT_EQ(file.body, "static\n");
      vorn->Signal(SIGTERM);
      EXPECT_EQ(vorn->Wait(), 0);
      EXPECT_EQ(AfterServerRunning(vorn->Stdout()), notServed + c.failure + "\n");
    }
  }
}

TEST(Generation, PagesAreServedAsHtml) {
  TempDir dir;
  LayHome(dir.path(), "<section><p>{{.Req.Path}}</p></section>");
  int port = 0;
  auto vorn = testsupport::StartServing(VORN_BINARY, dir.path(), port);
  ASSERT_TRUE(vorn);
  auto page = testsupport::Get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find(">/</p></section>"), std::string::npos) << page.body;
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(), 0);
  EXPECT_EQ(AfterServerRunning(vorn->Stdout()), "");
}

// The class the generator gave the page: the last class of its first hero section.
std::string HeroClass(const std::string& page) {
  const auto at = page.find("class=\"hero ");
  if (at == std::string::npos) return "";
  const auto end = page.find('"', at + 12);
  return page.substr(at + 12, end - at - 12);
}

// The built program and a copy of the application directory in an empty directory, the copy's
// home page marked so that a page read from the source tree would show.
void LayDeployment(const std::string& root) {
  namespace fs = std::filesystem;
  fs::copy_file(VORN_BINARY, root + "/vorn");
  fs::copy(std::string(VORN_SOURCE_DIR) + "/app", root + "/app", fs::copy_options::recursive);
  const std::string index = root + "/app/route/home/index.tpl";
  std::string page = testsupport::ReadFile(index);
  const std::string headline = "Pages that carry their own styles";
  page.replace(page.find(headline), headline.size(), "Served from the deployed copy");
  testsupport::WriteFile(index, page);
}

void ExpectPageAndStylesheet(int port) {
  auto page = testsupport::Get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Served from the deployed copy"), std::string::npos) << page.body;
  const std::string component = HeroClass(page.body);
  ASSERT_FALSE(component.empty()) << page.body;
  auto css = testsupport::Get(port, "/app/pub/css/app.gen.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_NE(css.body.find("." + component), std::string::npos) << css.body;
}

TEST(Deployment, TheProgramAndItsAppDirectoryRunAnywhere) {
  TempDir dir;
  LayDeployment(dir.path());
  int port = 0;
  auto vorn = testsupport::StartServing(dir.path() + "/vorn", dir.path(), port);
  ASSERT_TRUE(vorn);
  ExpectPageAndStylesheet(port);
  vorn->Signal(SIGTERM);
  EXPECT_EQ(vorn->Wait(), 0);
}

TEST(Deployment, RunsWithTheSourceTreeGone) {
  TempDir dir;
  LayDeployment(dir.path());
  // The source tree is hidden below an empty file system in a mount namespace of the program's
  // own, so that nothing of it can be read while the rest of the machine keeps it.
  Program probe("/usr/bin/unshare", {"-m", "--propagation", "private", "true"}, dir.path());
  if (probe.Wait() != 0) GTEST_SKIP() << "no mount namespace here";
  const int port = testsupport::FreePort();
  Program vorn(
      "/usr/bin/unshare",
      {"-m", "--propagation", "private", "sh", "-c",
       "mount -t tmpfs none \"$0\" && exec ./vorn \"$1\"", VORN_SOURCE_DIR, std::to_string(port)},
      dir.path());
  ASSERT_TRUE(vorn.WaitForStdout("Server Running\n")) << vorn.Stdout() << vorn.Stderr();
  ASSERT_TRUE(testsupport::WaitForPort(port));
  ExpectPageAndStylesheet(port);
  vorn.Signal(SIGTERM);
  EXPECT_EQ(vorn.Wait(), 0);
}

}  // namespace

namespace {

// Inside a mount namespace of its own: app/ on a 1 MiB tmpfs, a first start that generates it,
// then a page too large for what is left after a filler file, a second start that serves until
// the file "stop" appears, and copies of app/ after the first start (old/) and after the second
// (after/), so that the test can compare them.
constexpr const char* kFullDiskScript = R"(set -e
cd "$0"
mkdir -p src && cp -a app/. src/
mount -t tmpfs -o size=1m none app
cp -a src/. app/
./vorn "$1" > first.log 2>&1 & pid=$!
i=0; until grep -q "Server Running" first.log; do i=$((i+1)); [ $i -lt 300 ] || exit 3; sleep 0.1; done
kill $pid; wait $pid || true
mkdir -p old && cp -a app/. old/
cp big.tpl app/route/home/index.tpl
avail=$(df -k --output=avail app | tail -1)
head -c $(( (avail - 16) * 1024 )) /dev/zero > app/filler 2>/dev/null || true
./vorn "$1" & pid=$!
i=0; until [ -e stop ]; do i=$((i+1)); [ $i -lt 600 ] || break; sleep 0.1; done
kill $pid; wait $pid || true
rm -f app/filler
mkdir -p after && cp -a app/. after/
)";

TEST(FullDisk, AGenerationThatRunsOutOfRoomLeavesTheOldFilesAndServesNoPartOfAPage) {
  TempDir dir;
  const std::string& root = dir.path();
  LayHome(root,
          "<layout src=\"/app/layouts/main.tpl\"><block id=\"content\">\n"
          "<part src=\"/app/parts/card.tpl\"><p>{{.Req.Path}} old</p></part>\n"
          "<style>p { color: red; }</style>\n</block></layout>\n");
  std::string big = "<section>\n";
  while (big.size() < 96 * 1024)
    big += "<p>a paragraph of the new and much longer page {{.Req.Path}}</p>\n";
  testsupport::WriteFile(root + "/big.tpl", big + "</section>\n<style>p { margin: 0; }</style>\n");
  std::filesystem::copy_file(VORN_BINARY, root + "/vorn");

  Program probe("/usr/bin/unshare", {"-m", "--propagation", "private", "true"}, root);
  if (probe.Wait() != 0) GTEST_SKIP() << "no mount namespace here";
  const int port = testsupport::FreePort();
  Program run(
      "/usr/bin/unshare",
      {"-m", "--propagation", "private", "sh", "-c", kFullDiskScript, root, std::to_string(port)},
      root);
  ASSERT_TRUE(run.WaitForStdout("Server Running\n", 60s)) << run.Stdout() << run.Stderr();
  ASSERT_TRUE(testsupport::WaitForPort(port));
  auto page = testsupport::Get(port, "/");
  EXPECT_EQ(page.status, 500) << page.body.substr(0, 200);
  auto css = testsupport::Get(port, "/app/pub/css/app.gen.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, testsupport::ReadFile(root + "/old/pub/css/app.gen.css"));
  EXPECT_NE(run.Stdout().find("no space left on device"), std::string::npos) << run.Stdout();
  testsupport::WriteFile(root + "/stop", "");
  EXPECT_EQ(run.Wait(60s), 0) << run.Stderr();

  // The page that did not fit and the stylesheet are those of the first start; a template
  // written before the disk filled up is a whole new one (it ends as the old one does); no
  // temporary file is left.
  EXPECT_EQ(testsupport::ReadFile(root + "/after/route/home/index.gen.tpl"),
            testsupport::ReadFile(root + "/old/route/home/index.gen.tpl"));
  EXPECT_EQ(testsupport::ReadFile(root + "/after/pub/css/app.gen.css"),
            testsupport::ReadFile(root + "/old/pub/css/app.gen.css"));
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/after")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".vorn-write-")) << entry.path();
    if (!entry.is_regular_file() || name.find(".gen.") == std::string::npos) continue;
    const std::string rel = entry.path().string().substr(root.size() + 6);
    const std::string now = testsupport::ReadFile(entry.path().string());
    const std::string before = testsupport::ReadFile(root + "/old" + rel);
    const std::size_t tail = std::min<std::size_t>(8, before.size());
    EXPECT_TRUE(now == before ||
                (now.size() >= tail && now.ends_with(before.substr(before.size() - tail))))
        << rel << ": " << now;
    ++compared;
  }
  EXPECT_GE(compared, 4);
}

}  // namespace
