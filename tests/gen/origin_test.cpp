/*
 * Generates a small site in a temporary app and checks that a line of the generated page leads
 * back to the template line the author wrote. The site is one page in a layout, with a card
 * partial that holds a badge partial, so the generated page mixes lines of four files. Tests
 * search the generated page for a text to get its line number and then ask for that line's origin.
 * The others check the file and line added to error messages.
 */
#include "pkg/gen/origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/gen/main.hpp"
#include "tests/gen/temp_app.hpp"

namespace gen {
namespace {

// A page in a layout with two partials, one inside the other: the author's lines move in the
// generated page, and the same action appears in the layout and in the page.
const char* kLayout =
    "<html>\n"
    "<head><title>{{.Title}}</title></head>\n"
    "<body>\n"
    "<header>{{.Site}}</header>\n"
    "<block id=\"content\"></block>\n"
    "<footer>{{.Year}} {{.Site}}</footer>\n"
    "</body>\n"
    "</html>\n";
const char* kCard =
    "<div class=\"card\">\n"
    "  <h2>{{.CardTitle}}</h2>\n"
    "  <slot></slot>\n"
    "  <part src=\"/app/parts/badge.tpl\"></part>\n"
    "</div>\n";
const char* kBadge = "<span class=\"badge\">{{.Badge}}</span>\n";
const char* kPage =
    "<layout src=\"/app/layouts/main.tpl\">\n"
    "<block id=\"content\">\n"
    "<h1>{{.Title}}</h1>\n"
    "<p>Welcome, {{.Sess.User_name}}.</p>\n"
    "<part src=\"/app/parts/card.tpl\">\n"
    "  <p>{{range .Items}}{{.}} {{end}}</p>\n"
    "</part>\n"
    "<p>Site {{.Site}}</p>\n"
    "</block>\n"
    "</layout>\n";

class OriginTest : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    MakePublicDirs();
  }

  void LaySite(const std::string& page) {
    Put("app/layouts/main.tpl", kLayout);
    Put("app/parts/card.tpl", kCard);
    Put("app/parts/badge.tpl", kBadge);
    Put("app/route/home/index.tpl", page);
  }

  errors::Result<> Generate() {
    ::testing::internal::CaptureStdout();
    // printed_ is replaced on each call, so it holds just the latest run's output.
    auto result = GeneratePages("app");
    printed_ = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // The generated lines (from 1) that contain text, in order.
  static std::vector<int> GeneratedLinesWith(const std::string& path, const std::string& text) {
    std::vector<int> found;
    const std::string page = Read(path);
    int line = 1;
    std::size_t start = 0;
    // The bound includes page.size(), so a page ending in a newline gets one more, empty line: a
    // page of "a" and "b", each with its newline, has size 4 and is walked from 0, 2 and 4. A last
    // line without a newline is cut at the end of the page.
    while (start <= page.size()) {
      std::size_t end = page.find('\n', start);
      if (end == std::string::npos) end = page.size();
      if (page.substr(start, end - start).find(text) != std::string::npos) found.push_back(line);
      start = end + 1;
      ++line;
    }
    return found;
  }

  std::string printed_;
};

TEST_F(OriginTest, GeneratedLinesMapToTheLinesTheAuthorWrote) {
  LaySite(kPage);
  ASSERT_TRUE(Generate()) << printed_;
  const std::string generated = "app/route/home/index.gen.tpl";
  struct Case {
    std::string text;  // on the generated line
    int occurrence;    // which of the generated lines holding it, from 0
    std::string want;
  };
  // The title action occurs twice in the generated page, first from the layout's head and then
  // from the page's heading, so the index tells them apart. The range line lands in the card's
  // slot yet belongs to the page, where the author wrote it.
  const Case cases[] = {
      {"{{.Title}}", 0, "app/layouts/main.tpl:2"},
      {"{{.Title}}", 1, "app/route/home/index.tpl:3"},
      {"{{.Sess.User_name}}", 0, "app/route/home/index.tpl:4"},
      {"{{.CardTitle}}", 0, "app/parts/card.tpl:2"},
      {"{{range .Items}}", 0, "app/route/home/index.tpl:6"},
      {"{{.Badge}}", 0, "app/parts/badge.tpl:1"},
      {"Site {{.Site}}", 0, "app/route/home/index.tpl:8"},
      {"{{.Year}}", 0, "app/layouts/main.tpl:6"},
  };
  for (const Case& c : cases) {
    const std::vector<int> lines = GeneratedLinesWith(generated, c.text);
    ASSERT_GT(lines.size(), static_cast<std::size_t>(c.occurrence)) << c.text << "\n"
                                                                    << Read(generated);
    const auto origin = OriginOf(generated, lines[c.occurrence]);
    ASSERT_TRUE(origin) << c.text;
    EXPECT_EQ(ToString(*origin), c.want) << c.text << " at generated line " << lines[c.occurrence];
  }
  // A line past the end and a page that was not generated both give no origin.
  EXPECT_FALSE(OriginOf(generated, 10000));
  EXPECT_FALSE(OriginOf("app/route/home/missing.gen.tpl", 1));
}

TEST_F(OriginTest, TemplateMessagesGetTheAuthorsFileAndLine) {
  LaySite(kPage);
  ASSERT_TRUE(Generate()) << printed_;
  const std::string generated = "app/route/home/index.gen.tpl";
  const int line = GeneratedLinesWith(generated, "{{.CardTitle}}").at(0);
  const std::string at = "index.gen.tpl:" + std::to_string(line);
  // The message names the generated page by its base name and a line, with or without a column;
  // the origin goes at the very end and the rest stays as it was.
  EXPECT_EQ(WithOrigin("template: " + at + ": function \"x\" not defined", generated),
            "template: " + at + ": function \"x\" not defined (app/parts/card.tpl:2)");
  EXPECT_EQ(WithOrigin("html/template:" + at + ":5: ambiguous", generated),
            "html/template:" + at + ":5: ambiguous (app/parts/card.tpl:2)");
  // A message that names no line, or a line of another file, passes through unchanged.
  EXPECT_EQ(WithOrigin("open x: no such file", generated), "open x: no such file");
  EXPECT_EQ(WithOrigin("template: other.gen.tpl:3: x", generated), "template: other.gen.tpl:3: x");
}

TEST_F(OriginTest, AMissingPartialOrLayoutNamesTheTemplateAndLineOfItsElement) {
  struct Case {
    const char* name;
    std::string card, page, want;
  };
  std::string typoInPage = kPage;
  // The count covers exactly the searched text, 14 characters here, so only the name changes and
  // the line numbers hold. The text must occur in the constant, because a failed find would make
  // replace throw.
  typoInPage.replace(typoInPage.find("parts/card.tpl"), 14, "parts/crad.tpl");
  std::string typoInLayoutSrc = kPage;
  typoInLayoutSrc.replace(typoInLayoutSrc.find("layouts/main.tpl"), 16, "layouts/mian.tpl");
  std::string typoInCard = kCard;
  typoInCard.replace(typoInCard.find("badge.tpl"), 9, "bagde.tpl");
  const Case cases[] = {
      {"part in the page", kCard, typoInPage,
       "open app/parts/crad.gen.tpl: no such file or directory (<part src=\"/app/parts/crad.tpl\"> "
       "in app/route/home/index.tpl:5)"},
      {"part in a partial", typoInCard, kPage,
       "open app/parts/bagde.gen.tpl: no such file or directory (<part "
       "src=\"/app/parts/bagde.tpl\"> in app/parts/card.tpl:4)"},
      {"layout in the page", kCard, typoInLayoutSrc,
       "open app/layouts/mian.gen.tpl: no such file or directory (<layout "
       "src=\"/app/layouts/mian.tpl\"> in app/route/home/index.tpl:1)"},
  };
  for (const Case& c : cases) {
    LaySite(c.page);
    // LaySite has just written the usual card, so the row's own card must replace it afterwards.
    Put("app/parts/card.tpl", c.card);
    auto result = Generate();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.want) << c.name;
    // The lines printed before it stay as they were; the last one is the message.
    EXPECT_TRUE(printed_.ends_with("\n" + c.want + "\n")) << c.name << ": " << printed_;
  }
}

}  // namespace
}  // namespace gen
