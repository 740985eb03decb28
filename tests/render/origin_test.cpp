// Template failures of a generated site, reported at the lines the author wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/http/request.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/render/render.hpp"
#include "pkg/vorn/router.hpp"

namespace {

namespace fs = std::filesystem;

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep directories apart when tests run side by side in
    // several processes.
    root_ = fs::temp_directory_path() /
            ("vorn-site-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "app/pub/css");
    fs::create_directories(root_ / "app/pub/gen");
    old_ = fs::current_path();
    // Put and Generate use paths relative to the working directory. That directory belongs to the
    // whole process, so TearDown must put the old one back.
    fs::current_path(root_);
    vorn::InitRouter();
    request_.path = "/";
    request_.header.Add("Host", "example.test");
    req_.Construct(request_);
  }
  void TearDown() override {
    // The generation failure is kept outside the fixture and would otherwise carry over into the
    // next test.
    render::SetGenerationFailure(std::nullopt);
    fs::current_path(old_);
    fs::remove_all(root_);
  }

  static void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Generate reads it.
    std::ofstream(path) << text;
  }

  // Generates the site as the program does at start; what it printed.
  static std::string Generate() {
    testing::internal::CaptureStdout();
    render::GeneratePages("app");
    return testing::internal::GetCapturedStdout();
  }

  fs::path root_, old_;
  http::Request request_;
  vorn::Req req_;
};

// The layout puts its own lines ahead of a page's content, so line numbers in the generated file
// differ from those in the author's file.
const char* kLayout =
    "<html>\n"
    "<body>\n"
    "<nav>{{.Req.Path}}</nav>\n"
    "<block id=\"content\"></block>\n"
    "</body>\n"
    "</html>\n";

TEST_F(SiteTest, FailuresOfPagesAndPartialsAreReportedWhereTheAuthorWroteThem) {
  Put("app/layouts/main.tpl", kLayout);
  // The {{end}} closes nothing, which is an error at parse time, before .Missing.Field could be
  // looked up.
  Put("app/parts/card.tpl",
      "<div class=\"card\">\n"
      "  <slot></slot>\n"
      "  <p>{{.Missing.Field}} and {{end}}</p>\n"
      "</div>\n");
  Put("app/route/page.tpl",
      "<layout src=\"/app/layouts/main.tpl\">\n"
      "<block id=\"content\">\n"
      "<h1>Hello</h1>\n"
      "<part src=\"/app/parts/card.tpl\"><p>in the card</p></part>\n"
      "</block>\n"
      "</layout>\n");
  Put("app/route/other.tpl",
      "<layout src=\"/app/layouts/main.tpl\">\n"
      "<block id=\"content\">\n"
      "<p>first</p>\n"
      "<p>second</p>\n"
      "<p>{{nosuch .Req.Path}} and {{index .Req.Path 9}}</p>\n"
      "</block>\n"
      "</layout>\n");
  const std::string printed = Generate();
  // The printed template errors do not count as a failed generation, so rendering goes on to
  // report them itself.
  ASSERT_FALSE(render::GenerationFailure());
  // Checked once at start: the partial itself and the page that holds it; a function no
  // handler was seen to define is left to the request.
  EXPECT_EQ(printed,
            "template: card.gen.tpl:3: unexpected {{end}} (app/parts/card.tpl:3)\n"
            "template: page.gen.tpl:8: unexpected {{end}} (app/parts/card.tpl:3)\n");

  auto broken = render::Template("app/route/page.tpl", req_);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message,
            "template: page.gen.tpl:8: unexpected {{end}} (app/parts/card.tpl:3)");

  // With nosuch defined and returning its argument, the line fails at index instead: the path is
  // "/", one byte long, and has no element 9.
  render::Funcs funcs{{"nosuch", [](std::span<const tmpl::Value> args) {
                         return errors::Result<tmpl::Value>(args[0]);
                       }}};
  render::Props props;
  auto failing = render::Template("app/route/other.tpl", req_, props, funcs);
  ASSERT_FALSE(failing);
  EXPECT_TRUE(failing.error().message.ends_with(" (app/route/other.tpl:5)"))
      << failing.error().message;
  EXPECT_TRUE(failing.error().message.starts_with("template: other.gen.tpl:"))
      << failing.error().message;
}

}  // namespace
