/*
 * Runs the whole generator over a home page holding img elements and checks the rewritten
 * attributes, the converted files and the printed messages. The fixture draws its source images
 * with the real convert program, so ImageMagick must be installed. Paths are relative to the fresh
 * working directory, which the base fixture has to enter first. The helpers then read the
 * generated page back and measure a variant with identify.
 */
#include <gtest/gtest.h>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/img/spawn.hpp"
#include "tests/gen/passes/fixture.hpp"
#include "tests/gen/scratch.hpp"

namespace {

class Images : public GeneratedApp {
 protected:
  void SetUp() override {
    GeneratedApp::SetUp();
    std::filesystem::create_directories("app/pub/img");
    std::filesystem::create_directories("app/route/home/img");
    // A failed assertion in SetUp keeps the test body from running, so no test goes on without its
    // source images.
    ASSERT_TRUE(img::RunProgram("convert", {"-size", "64x48", "xc:navy", "app/pub/img/photo.png"}));
    ASSERT_TRUE(
        img::RunProgram("convert", {"-size", "40x40", "xc:red", "app/route/home/img/a.png"}));
  }

  // The attributes of the n-th img element of the generated home page, class left out (it
  // changes from run to run), as "name=value" joined with blanks.
  static std::string imageAttributes(int n) {
    const auto images =
        domquery::LoadHTML(Read("app/route/home/index.gen.tpl"))->QuerySelectorAll("img");
    // n counts from zero; a missing element yields a text that the caller's comparison reports
    // instead of an index past the end.
    if (n >= static_cast<int>(images.size())) return "(no such image)";
    std::string out;
    for (const auto& attribute : images[n]->AttributeList()) {
      if (attribute.name == "class") continue;
      if (!out.empty()) out += ' ';
      out += attribute.name + "=" + attribute.value;
    }
    return out;
  }

  static std::string pixelSize(const std::string& path) {
    scratch::Dir out;
    // Inside the script $0 is its own scratch path, so the size lands beside it in size.txt, where
    // out.Read finds it.
    scratch::WriteScript(out, "size", "identify -format '%w %h' \"$1\" > \"$0.txt\"\n");
    if (!img::RunProgram(out / "size", {path})) return "(identify failed)";
    return out.Read("size.txt");
  }
};

TEST_F(Images, VariantsAreMadeOnceAndReusedOnTheNextStart) {
  Put("app/route/home/index.tpl",
      "<img webp src=\"/app/pub/img/photo.png\" w=\"32\" q=\"70\" alt=\"p\">"
      "<img webp src=\"img/a.png\" cw=\"10\" ch=\"20\" cx=\"5\">"
      "<img src=\"/app/pub/img/photo.png\" w=\"8\">"
      "<img webp w=\"8\">"
      "<img webp src=\"/app/pub/img/none.png\">");

  ASSERT_EQ(failureOf(Generate()), "(success)");
  // Names join width, height, crop x, crop y, crop width, crop height and quality. An absent
  // width, height or quality adds nothing, an absent crop number adds 0: w=32 q=70 gives 32, 0000,
  // 70, and the crop of a.png gives 5, 0, 10, 20.
  EXPECT_EQ(printed_,
            "open app/pub/gen/photo32000070.webp: no such file or directory\n"
            "open app/pub/gen/a501020.webp: no such file or directory\n"
            "open app/pub/img/none.png: no such file or directory\n");
  EXPECT_EQ(imageAttributes(0), "src=/app/pub/gen/photo32000070.webp q=70 alt=p");
  EXPECT_EQ(imageAttributes(1), "src=/app/pub/gen/a501020.webp");
  // An element without the webp mark, without a src or with an unreadable source keeps its
  // attributes.
  EXPECT_EQ(imageAttributes(2), "src=/app/pub/img/photo.png w=8");
  EXPECT_EQ(imageAttributes(3), "webp= w=8");
  EXPECT_EQ(imageAttributes(4), "webp= src=/app/pub/img/none.png");
  EXPECT_EQ(pixelSize("app/pub/gen/photo32000070.webp"), "32 24");
  EXPECT_EQ(pixelSize("app/pub/gen/a501020.webp"), "10 20");

  // Pass 1 brings the marked elements back; the variants exist, so nothing is converted.
  ASSERT_EQ(failureOf(Generate()), "(success)");
  EXPECT_EQ(printed_, "open app/pub/img/none.png: no such file or directory\n");
  // With the variant already there just src changes; webp and the size attributes stay, unlike
  // after a conversion.
  EXPECT_EQ(imageAttributes(0), "webp= src=/app/pub/gen/photo32000070.webp w=32 q=70 alt=p");
  EXPECT_EQ(imageAttributes(1), "webp= src=/app/pub/gen/a501020.webp cw=10 ch=20 cx=5");
}

TEST_F(Images, FailingConverterIsPrintedAndThePipelineGoesOn) {
  scratch::Dir bin;
  // The eval picks the last argument, the output path, so the stub leaves a broken file behind
  // before it exits with 2. The test then expects that file to be gone.
  scratch::WriteScript(bin, "convert", "eval last=\\${$#}\necho broken > \"$last\"\nexit 2\n");
  scratch::PathFirst path(bin.Path());
  Put("app/route/home/index.tpl", "<img webp src=\"/app/pub/img/photo.png\" h=\"10\">");

  ASSERT_EQ(failureOf(Generate()), "(success)");
  EXPECT_EQ(printed_,
            "open app/pub/gen/photo100000.webp: no such file or directory\nexit status 2\n");
  EXPECT_EQ(imageAttributes(0), "src=/app/pub/gen/photo100000.webp");
  EXPECT_FALSE(Exists("app/pub/gen/photo100000.webp"));
  EXPECT_TRUE(Exists("app/pub/css/app.gen.css"));
}

}  // namespace

namespace {

TEST_F(Images, SamplePhotoOfTheApplicationConverts) {
  std::filesystem::copy_file(VORN_SOURCE_DIR "/app/pub/img/photo.jpg", "app/pub/img/sample.jpg");
  Put("app/route/home/index.tpl",
      "<img webp src=\"/app/pub/img/sample.jpg\" w=\"300\" q=\"75\">"
      "<img webp src=\"/app/pub/img/sample.jpg\" w=\"200\" h=\"200\" cw=\"100\" ch=\"100\">");

  ASSERT_EQ(failureOf(Generate()), "(success)");
  // Just the width is given, so the height follows the photo's 3:2 shape; in the second variant
  // the crop sets the final size.
  EXPECT_EQ(pixelSize("app/pub/gen/sample300000075.webp"), "300 200");
  EXPECT_EQ(pixelSize("app/pub/gen/sample20020000100100.webp"), "100 100");
}

}  // namespace
