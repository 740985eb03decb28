/*
 * Tests file writing on a disk that runs full, both for the single call WriteFile and for a whole
 * GeneratePages run. The fixture puts Disk::write in place of the real write call, so a test
 * chooses the write that fails and can later ask which buffers were written whole. The main test
 * first counts the writes of a good run and then repeats the run once per write, failing at that
 * one. What must hold afterwards is that a generated file has either its old content or a complete
 * new one. Disk keeps its state in static members, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "pkg/gen/files.hpp"
#include "pkg/gen/main.hpp"
#include "tests/gen/temp_app.hpp"

namespace gen {
namespace {

// A disk that fills up: the write numbered fullAt (from 1) gets half of its bytes on the disk,
// and every write after it fails with ENOSPC. With fullAt 0 every write goes through; either
// way each call is counted and every buffer written whole is kept.
struct Disk {
  static inline int fullAt = 0;
  static inline int calls = 0;
  static inline std::set<std::string> whole;

  static ssize_t write(int fd, const void* data, std::size_t size) {
    ++calls;
    if (fullAt == 0 || calls < fullAt) {
      ssize_t put = ::write(fd, data, size);
      // A short or failed write is not recorded, so a fragment found on disk cannot pass as a
      // whole buffer.
      if (put == static_cast<ssize_t>(size)) whole.emplace(static_cast<const char*>(data), size);
      return put;
    }
    // A write of 100 bytes stores 50 and reports 50, so the caller sees a short write and has to
    // call again, which then fails. One byte would be halved to zero, so it fails at once instead.
    if (calls == fullAt && size > 1) return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
  }

  // Leaves whole alone on purpose: the buffers seen in earlier runs of the same test still count
  // as complete content.
  static void reset(int full) {
    fullAt = full;
    calls = 0;
  }
};

class FilesTest : public TempAppTest {
 protected:
  void SetUp() override {
    TempAppTest::SetUp();
    const char* seed = std::getenv("VORN_GEN_SEED");
    // The value is copied because a later setenv can invalidate the pointer from getenv. The
    // optional keeps an unset variable apart from an empty one, so TearDown can restore either.
    savedSeed_ = seed ? std::optional<std::string>(seed) : std::nullopt;
    previous_ = SetWriteCallForTesting(Disk::write);
    Disk::reset(0);
    Disk::whole.clear();
  }

  void TearDown() override {
    SetWriteCallForTesting(previous_);
    if (savedSeed_)
      ::setenv("VORN_GEN_SEED", savedSeed_->c_str(), 1);
    else
      ::unsetenv("VORN_GEN_SEED");
    // The base class goes last, mirroring SetUp, where it came first.
    TempAppTest::TearDown();
  }

  static errors::Result<> Generate(const char* seed) {
    ::setenv("VORN_GEN_SEED", seed, 1);
    ::testing::internal::CaptureStdout();
    // Keep the result and finish the capture before returning; a capture left open would break the
    // next one.
    auto result = GeneratePages("app");
    (void)::testing::internal::GetCapturedStdout();
    return result;
  }

  // Every file below app, with its content.
  static std::map<std::string, std::string> Snapshot() {
    // The map holds paths and contents but no modes, so it cannot show or bring back permissions.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("app")) {
      if (entry.is_regular_file()) files[entry.path().string()] = Read(entry.path());
    }
    return files;
  }

  // Deleting the tree first also removes files that the last run added. Modes are lost, so the
  // caller must set them again.
  static void Restore(const std::map<std::string, std::string>& files) {
    std::filesystem::remove_all("app");
    for (const auto& [path, content] : files)
      Put(path, content);
  }

 private:
  std::optional<std::string> savedSeed_;
  WriteCall previous_ = nullptr;
};

// A page with a partial, a layout, a style and a script, so that every kind of generated file
// is written: the generated templates in every pass, a script and the stylesheet.
void LayApplication(const std::string& version) {
  // The version goes into the layout, the heading and the script, and its length into the
  // stylesheet: "old" gives a margin of 3px, "a much longer new version" 25px. So the two versions
  // differ in each of these places.
  TempAppTest::MakePublicDirs();
  TempAppTest::Put("app/layouts/main.tpl", "<html><body><block id=\"content\"></block><p>" +
                                               version + "</p></body></html>");
  TempAppTest::Put("app/parts/card.tpl", "<div class=\"card\"><slot></slot></div>");
  for (const char* page : {"app/route/a.tpl", "app/route/b.tpl"}) {
    TempAppTest::Put(page,
                     "<layout src=\"/app/layouts/main.tpl\"><block id=\"content\">\n"
                     "<part src=\"/app/parts/card.tpl\"><h1>" +
                         version +
                         " {{.Title}}</h1></part>\n"
                         "<script>console.log('" +
                         version +
                         "')</script>\n"
                         "<style>h1 { color: red; } p { margin: " +
                         std::to_string(version.size()) +
                         "px; }</style>\n"
                         "</block></layout>");
  }
}

TEST_F(FilesTest, AFullDiskLeavesEveryFileWholeAndNeverReportsSuccess) {
  LayApplication("old");
  ASSERT_TRUE(Generate("first"));
  const auto before = Snapshot();
  // An unusual mode on one generated file shows whether replacing the file keeps its permissions.
  std::filesystem::permissions("app/route/a.gen.tpl", std::filesystem::perms(0600));
  const auto beforeWithMode = Snapshot();

  // One complete run of the new version shows how many writes it makes and what they are.
  LayApplication("a much longer new version");
  Disk::reset(0);
  ASSERT_TRUE(Generate("second"));
  // Read the count before anything else writes; it is the upper bound of the loop below.
  const int writes = Disk::calls;
  const auto after = Snapshot();
  // Guards against a loop that tests next to nothing because the run hardly wrote.
  ASSERT_GT(writes, 8);

  for (int full = 1; full <= writes; ++full) {
    SCOPED_TRACE("the disk fills up at write " + std::to_string(full));
    // The order matters: go back to the old output, set the mode that Restore lost, lay the new
    // sources, and only then arm the disk.
    Restore(beforeWithMode);
    std::filesystem::permissions("app/route/a.gen.tpl", std::filesystem::perms(0600));
    LayApplication("a much longer new version");
    Disk::reset(full);
    // Uses the seed of the complete run, since the output is compared with that run.
    const auto result = Generate("second");
    for (const auto& [path, content] : Snapshot()) {
      EXPECT_EQ(path.find(".vorn-write-"), std::string::npos) << path;
      // contains is asked first because at throws for a file that did not exist before.
      const bool old = before.contains(path) && before.at(path) == content;
      EXPECT_TRUE(old || Disk::whole.contains(content) || !path.contains(".gen."))
          << path << " holds a fragment: " << content;
      // Reporting success commits the run to the full result: each template must then equal the
      // one from the undisturbed run.
      if (result && path.ends_with(".gen.tpl")) {
        EXPECT_EQ(content, after.at(path)) << path;
      }
    }
    EXPECT_EQ(Mode("app/route/a.gen.tpl"), 0600u);
  }

  // With room on the disk again the next run writes everything.
  Disk::reset(0);
  ASSERT_TRUE(Generate("second"));
  EXPECT_EQ(Snapshot(), after);
}

// The first write stores only part of the data and the next one fails. The old page must survive
// that, so the new content may not go directly into the target. One entry left in the directory
// means that the temporary file is gone.
TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndRemovesItsTemporary) {
  Put("dir/page", "the old page, whole");
  Disk::reset(1);
  auto failed = WriteFile("dir/page", "a new page that does not fit");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "write dir/page: no space left on device");
  EXPECT_EQ(Read("dir/page"), "the old page, whole");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("dir"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(FilesTest, ModesAndLinksKeepTheirMeaning) {
  ASSERT_TRUE(WriteFile("created", "x"));
  // A new file gets 0655 less the umask: 0655 under umask 022, 0600 under 077.
  EXPECT_EQ(Mode("created"), 0655u & ~Umask());

  Put("kept", "old");
  std::filesystem::permissions("kept", std::filesystem::perms(0640));
  ASSERT_TRUE(WriteFile("kept", "new"));
  EXPECT_EQ(Read("kept"), "new");
  EXPECT_EQ(Mode("kept"), 0640u);

  Put("real/target", "old");
  std::filesystem::create_symlink("real/target", "link");
  ASSERT_TRUE(WriteFile("link", "through the link"));
  // Writing through a link must change the target; replacing the link itself by a regular file
  // would fail here.
  EXPECT_TRUE(std::filesystem::is_symlink("link"));
  EXPECT_EQ(Read("real/target"), "through the link");

  std::filesystem::create_directory("adir");
  auto onDirectory = WriteFile("adir", "x");
  ASSERT_FALSE(onDirectory);
  EXPECT_EQ(onDirectory.error().message, "open adir: is a directory");
}

}  // namespace
}  // namespace gen
