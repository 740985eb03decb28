/*
 * Tests img::Process, which points an img element marked webp at a converted variant and runs the
 * convert program if that variant cannot be read. The fixture builds a small application in a
 * scratch directory, and process loads a tag, runs Process from there and returns the changed
 * markup, with the printed lines kept aside. Some tests use the real converter and check pixel
 * sizes; others put a stub first on the PATH to record arguments or to fail. The variant's file
 * name carries the requested values, which many expectations rely on.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/img/img.hpp"
#include "pkg/gen/img/spawn.hpp"
#include "tests/gen/scratch.hpp"

namespace img {
namespace {

// A stub converter: records each call's arguments (one per line, then "---") in convert.log and
// then does what body says.
void writeStub(const scratch::Dir& bin, const std::string& body) {
  // The log lands beside the script because its name is built from the script's own path. The eval
  // line puts the last argument, the output file, into last, so that body can write there.
  scratch::WriteScript(bin, "convert",
                       "printf '%s\\n' \"$@\" >> \"$0.log\"\necho --- >> \"$0.log\"\n"
                       "eval last=\\${$#}\n" +
                           body);
}

// A working directory with app/pub/gen and a 64x48 source image at app/pub/img/photo.png.
class ImageTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_.Path() / "app/pub/gen");
    std::filesystem::create_directories(app_.Path() / "app/route/home");
    std::filesystem::create_directories(app_.Path() / "app/pub/img");
    // Needs a real convert on the PATH; without it the set-up fails before a test body runs.
    ASSERT_TRUE(
        RunProgram("convert", {"-size", "64x48", "xc:red", app_ / "app/pub/img/photo.png"}));
  }

  // Runs Process on the img element of tag, from the template directory app/route/home, and
  // returns the element's start tag afterwards; what was printed goes to printed_.
  std::string process(const std::string& tag) {
    // Process uses paths relative to the application, so the working directory must change before
    // the call. The guard limits the change to this function.
    scratch::WorkingDir cwd(app_.Path());
    const domquery::NodePtr root = domquery::LoadHTML(tag);
    const domquery::NodePtr image = root->QuerySelector("img");
    testing::internal::CaptureStdout();
    // Process edits the node in place, so the result is read from the root that still holds it.
    Process("app/route/home", image);
    printed_ = testing::internal::GetCapturedStdout();
    return root->InnerHTML();
  }

  std::string pixelSize(const std::string& rel) {
    scratch::Dir out;
    // The size goes through a file, because RunProgram is used here only for its success.
    scratch::WriteScript(out, "size", "identify -format '%w %h' \"$1\" > \"$0.txt\"\n");
    if (!RunProgram(out / "size", {app_ / rel})) return "(identify failed)";
    return out.Read("size.txt");
  }

  scratch::Dir app_;
  // Output of the latest process call only; each call overwrites it.
  std::string printed_;
};

// The name is the source's stem followed by w, h, cx, cy, cw, ch and q. The four crop values
// default to 0 and the others to nothing, so w 32 and q 80 give 32, 0000, 80. Halving the width of
// the 64x48 source gives 32x24.
TEST_F(ImageTest, MakesTheVariantWithTheRealConverterAndReusesItNextTime) {
  const std::string tag = "<img webp src=\"/app/pub/img/photo.png\" w=\"32\" q=\"80\" alt=\"a\">";
  const std::string variant = "app/pub/gen/photo32000080.webp";

  // A conversion drops the webp and w attributes but keeps q. Before it, the missing variant is
  // reported, which is the line expected next.
  EXPECT_EQ(process(tag), "<img src=\"/" + variant + "\" q=\"80\" alt=\"a\">");
  EXPECT_EQ(printed_, "open " + variant + ": no such file or directory\n");
  EXPECT_EQ(pixelSize(variant), "32 24");

  // The variant exists: nothing is run or printed, and the markers stay.
  scratch::Dir bin;
  // A stub that fails and logs would betray a second conversion.
  writeStub(bin, "exit 1\n");
  scratch::PathFirst path(bin.Path());
  EXPECT_EQ(process(tag), "<img webp src=\"/" + variant + "\" w=\"32\" q=\"80\" alt=\"a\">");
  EXPECT_EQ(printed_, "");
  EXPECT_FALSE(bin.Exists("convert.log"));
}

// A crop gives exactly the requested 20x10. Its name has no w, h or q part: 4, 2, 20 and 10 join
// to 422010.
TEST_F(ImageTest, CropsAndResizesWithTheRealConverter) {
  process("<img webp src=\"/app/pub/img/photo.png\" cx=\"4\" cy=\"2\" cw=\"20\" ch=\"10\">");
  EXPECT_EQ(pixelSize("app/pub/gen/photo42201"
                      "0.webp"),
            "20 10");
  process("<img webp src=\"/app/pub/img/photo.png\" w=\"16\" h=\"16\">");
  EXPECT_EQ(pixelSize("app/pub/gen/photo16160000.webp"), "16 12");  // resize keeps the aspect
}

// The source is checked before anything is changed, so the markup comes back as it was. The
// printed path shows how src was resolved: the last row is joined to the template directory as it
// stands, which leaves a double slash.
TEST_F(ImageTest, UnreadableSourceLeavesTheElementAlone) {
  struct Case {
    const char* name;
    std::string tag;
    std::string printed;
  };
  const Case cases[] = {
      {"missing file", "<img webp src=\"/app/pub/img/none.jpg\" w=\"1\">",
       "open app/pub/img/none.jpg: no such file or directory\n"},
      {"empty src names the template's directory", "<img webp src w=\"1\">",
       "read app/route/home/: is a directory\n"},
      {"rooted path without app/ is taken below the template", "<img webp src=\"/img/a.jpg\">",
       "open app/route/home//img/a.jpg: no such file or directory\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(process(c.tag), c.tag) << c.name;
    EXPECT_EQ(printed_, c.printed) << c.name;
  }
}

TEST_F(ImageTest, FailingConverterLeavesNoPartialVariantBehind) {
  scratch::Dir bin;
  // Writes half an output first, so that there is something to clean up when the exit status is 1.
  writeStub(bin, "echo half > \"$last\"\necho 'convert: bad things' >&2\nexit 1\n");
  scratch::PathFirst path(bin.Path());

  const std::string variant = "app/pub/gen/photo3000000.webp";
  // The element already points to the variant although the conversion failed. An empty q adds
  // nothing to the name and is written back without a value.
  EXPECT_EQ(process("<img webp src=\"/app/pub/img/photo.png\" w=\"300\" q=\"\">"),
            "<img src=\"/" + variant + "\" q>");
  EXPECT_EQ(printed_, "open " + variant + ": no such file or directory\nexit status 1\n");
  EXPECT_FALSE(app_.Exists(variant));
}

TEST_F(ImageTest, FailingConverterKeepsAnEntryThatWasThereBefore) {
  // A dangling link cannot be read, so the converter runs; the link is not the converter's and
  // stays.
  const std::string variant = "app/pub/gen/photo0000.webp";
  // Nothing is at the link's target, so opening the variant fails just as for a missing file.
  std::filesystem::create_symlink("nowhere.webp", app_.Path() / variant);
  scratch::Dir bin;
  writeStub(bin, "exit 1\n");
  scratch::PathFirst path(bin.Path());

  process("<img webp src=\"/app/pub/img/photo.png\">");
  EXPECT_EQ(printed_, "open " + variant + ": no such file or directory\nexit status 1\n");
  // is_symlink looks at the link itself; a check that follows links would report it missing.
  EXPECT_TRUE(std::filesystem::is_symlink(app_.Path() / variant));
}

TEST_F(ImageTest, MissingConverterIsOnePrintedLine) {
  scratch::Dir empty;
  const char* old = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer.
  const std::string saved = old ? old : "";
  ::setenv("PATH", empty.Path().c_str(), 1);
  const std::string got = process("<img webp src=\"/app/pub/img/photo.png\">");
  ::setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(got, "<img src=\"/app/pub/gen/photo0000.webp\">");
  EXPECT_EQ(printed_,
            "open app/pub/gen/photo0000.webp: no such file or directory\n"
            "exec: \"convert\": executable file not found in $PATH\n");
}

// The log has one argument per line, so blanks, the semicolon and the dollar sign arriving
// unchanged on single lines show that no shell split or expanded them. The missing h leaves "1
// 0x", and the unset crop values appear as zeros.
TEST_F(ImageTest, ValuesReachTheConverterAsSingleArguments) {
  scratch::Dir bin;
  writeStub(bin, "echo made > \"$last\"\n");
  scratch::PathFirst path(bin.Path());

  process("<img webp src=\"/app/pub/img/photo.png\" w=\"1 0\" cx=\"$(x)\" q=\"9; rm -rf /\">");
  EXPECT_EQ(bin.Read("convert.log"),
            "app/pub/img/photo.png\n-auto-orient\n-resize\n1 0x\n-crop\n0x0+$(x)+0\n"
            "-quality\n9; rm -rf /\napp/pub/gen/photo1 0$(x)0009; rm -rf /.webp\n---\n");
}

// The name holds neither the directory nor separators between the values, so different requests
// can meet. W 30 with h 0 gives 30, 0, 0000 and w 300 gives 300, 0000: both read 3000000. The
// second request then reuses the first one's file.
TEST_F(ImageTest, EqualNamesShareOneVariant) {
  scratch::Dir bin;
  writeStub(bin, "echo made > \"$last\"\n");
  scratch::PathFirst path(bin.Path());
  app_.Write("app/route/home/photo.jpg", "another photo");

  struct Case {
    const char* name;
    std::string first, second, variant;
  };
  const Case cases[] = {
      {"same stem in two directories", "<img webp src=\"/app/pub/img/photo.png\" w=\"5\">",
       "<img webp src=\"photo.jpg\" w=\"5\">", "app/pub/gen/photo50000.webp"},
      {"w 30 h 0 and w 300", "<img webp src=\"photo.jpg\" w=\"30\" h=\"0\">",
       "<img webp src=\"photo.jpg\" w=\"300\">", "app/pub/gen/photo3000000.webp"},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty log, so runs of the case before are not counted.
    std::filesystem::remove(bin.Path() / "convert.log");
    EXPECT_EQ(process(c.first), "<img src=\"/" + c.variant + "\">") << c.name;
    // The expected tag is the second one with only src replaced; webp and w are still there, the
    // mark of a reused variant.
    EXPECT_EQ(process(c.second), c.second.substr(0, c.second.find("src=")) + "src=\"/" + c.variant +
                                     "\"" + c.second.substr(c.second.find(" w=")))
        << c.name;
    EXPECT_EQ(printed_, "") << c.name;
    const std::string log = bin.Read("convert.log");
    // Equal first and last positions mean that no second separator was logged.
    EXPECT_EQ(log.find("---"), log.rfind("---")) << c.name << ": converter ran twice";
  }
}

// The stub leaves a partial file and then sleeps for 30 s, far beyond the 0.2 s allowed. Stopping
// it must also remove that file, or the next run would take it for a finished variant.
TEST_F(ImageTest, AConverterPastItsTimeLimitIsStoppedAndItsPartialVariantRemoved) {
  scratch::Dir bin;
  writeStub(bin, "echo partial > \"$last\"\nsleep 30\n");
  scratch::PathFirst path(bin.Path());
  ::setenv("VORN_CONVERT_TIMEOUT", "0.2", 1);
  const std::string variant = "app/pub/gen/photo3000000.webp";
  const std::string tag = process("<img webp src=\"/app/pub/img/photo.png\" w=\"300\">");
  ::unsetenv("VORN_CONVERT_TIMEOUT");
  EXPECT_EQ(tag, "<img src=\"/" + variant + "\">");
  EXPECT_EQ(printed_, "open " + variant +
                          ": no such file or directory\n"
                          "convert app/pub/img/photo.png: stopped after 0.2 s, its time limit "
                          "(VORN_CONVERT_TIMEOUT)\n");
  EXPECT_FALSE(app_.Exists(variant));
}

TEST_F(ImageTest, InDevelopmentModeAnEditedSourceGetsItsVariantMadeAgain) {
  scratch::Dir bin;
  writeStub(bin, "echo made > \"$last\"\n");
  scratch::PathFirst path(bin.Path());
  const std::string variant = "app/pub/gen/photo50000.webp";
  const std::string tag = "<img webp src=\"/app/pub/img/photo.png\" w=\"5\">";
  app_.Write(variant, "old variant");
  const auto older =
      std::filesystem::last_write_time(app_ / "app/pub/img/photo.png") - std::chrono::seconds(10);
  // Ten seconds older than the source, so that coarse file times cannot blur the order.
  std::filesystem::last_write_time(app_ / variant, older);

  // Without VORN_DEV an existing variant is used whatever its age.
  process(tag);
  EXPECT_EQ(app_.Read(variant), "old variant") << "kept outside development mode";
  EXPECT_EQ(printed_, "");

  ::setenv("VORN_DEV", "1", 1);
  process(tag);
  EXPECT_EQ(app_.Read(variant), "made\n");
  EXPECT_EQ(printed_, "refresh " + variant + ": app/pub/img/photo.png is newer\n");
  process(tag);  // now the variant is the newer one
  ::unsetenv("VORN_DEV");
  EXPECT_EQ(printed_, "");
  // One separator for three calls: only the middle one converted.
  EXPECT_EQ(bin.Read("convert.log").find("---"), bin.Read("convert.log").rfind("---"));
}

}  // namespace
}  // namespace img
