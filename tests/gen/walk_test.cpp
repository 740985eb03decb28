/*
 * Checks Walk by the exact sequence of calls it makes to its callback. Record turns each call into
 * a Visit, and most tests compare the collected list with an expected one, so a missing, surplus
 * or misplaced call fails. The trees are built in the fixture's temporary directory, and a
 * callback that returns an error ends the walk.
 */
#include "pkg/gen/walk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/gen/temp_app.hpp"

namespace gen {
namespace {

struct Visit {
  std::string path;
  bool hasInfo;
  // False as well when the call carried no info, so read it together with hasInfo.
  bool isDir;
  std::string error;
  bool operator==(const Visit&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Visit.
void PrintTo(const Visit& v, std::ostream* os) {
  *os << "{" << v.path << (v.hasInfo ? (v.isDir ? " dir" : " file") : " no-info") << " '" << v.error
      << "'}";
}

class WalkTest : public TempAppTest {
 protected:
  // Walks root, recording every call; the callback fails on failAt.
  errors::Result<> Record(const std::string& root, const std::string& failAt = "") {
    return Walk(root,
                [&](const std::string& path, const std::optional<FileInfo>& info,
                    const std::optional<errors::Error>& error) -> errors::Result<> {
                  // Recorded before any failure is returned, so the visit that stops the walk is
                  // still in the list.
                  visits.push_back(Visit{path, info.has_value(), info && info->isDir,
                                         error ? error->message : ""});
                  if (error) return std::unexpected(*error);
                  if (path == failAt) return errors::Fail("stop at " + path);
                  return {};
                });
  }

  // Grows with every Record call and is not cleared; a second walk in one test would append to the
  // first.
  std::vector<Visit> visits;
};

TEST_F(WalkTest, DepthFirstInByteOrderRootFirst) {
  for (const char* file :
       {"app/b", "app/B", "app/_", "app/a/z", "app/a/y/1", "app/a.x", "app/\xc3\xa9", "app/Z"}) {
    Put(file, "");
  }
  std::filesystem::create_directories("app/empty");
  ASSERT_TRUE(Record("app"));
  // Names are sorted within each directory, not as full paths: app/a/z comes before app/a.x,
  // although '.' (0x2e) sorts before '/' (0x2f). Capitals precede '_' and small letters, and the
  // byte 0xc3 comes last.
  std::vector<Visit> want = {
      {"app", true, true, ""},        {"app/B", true, false, ""},
      {"app/Z", true, false, ""},     {"app/_", true, false, ""},
      {"app/a", true, true, ""},      {"app/a/y", true, true, ""},
      {"app/a/y/1", true, false, ""}, {"app/a/z", true, false, ""},
      {"app/a.x", true, false, ""},   {"app/b", true, false, ""},
      {"app/empty", true, true, ""},  {"app/\xc3\xa9", true, false, ""},
  };
  EXPECT_EQ(visits, want);
}

TEST_F(WalkTest, SymbolicLinksAreNotFollowed) {
  Put("target/inside", "");
  Put("app/x", "");
  // The target is relative to app/, where the link lies, so it does resolve; following it would
  // add app/link/inside to the visits.
  std::filesystem::create_directory_symlink("../target", "app/link");
  std::filesystem::create_symlink("missing", "app/dangling");
  ASSERT_TRUE(Record("app"));
  std::vector<Visit> want = {
      {"app", true, true, ""},
      {"app/dangling", true, false, ""},
      {"app/link", true, false, ""},
      {"app/x", true, false, ""},
  };
  EXPECT_EQ(visits, want);
}

TEST_F(WalkTest, MissingRootIsPassedToTheCallback) {
  auto result = Record("app");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "lstat app: no such file or directory");
  std::vector<Visit> want = {{"app", false, false, "lstat app: no such file or directory"}};
  EXPECT_EQ(visits, want);
}

TEST_F(WalkTest, RootThatIsAFileIsVisitedAlone) {
  Put("app", "x");
  ASSERT_TRUE(Record("app"));
  std::vector<Visit> want = {{"app", true, false, ""}};
  EXPECT_EQ(visits, want);
}

TEST_F(WalkTest, FirstFailureStopsTheWalk) {
  for (const char* file : {"app/a/1", "app/a/2", "app/b"})
    Put(file, "");
  auto result = Record("app", "app/a/1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "stop at app/a/1");
  std::vector<Visit> want = {
      {"app", true, true, ""}, {"app/a", true, true, ""}, {"app/a/1", true, false, ""}};
  EXPECT_EQ(visits, want);
}

TEST_F(WalkTest, FailureOnADirectorySkipsItsEntries) {
  for (const char* file : {"app/a/1", "app/b"})
    Put(file, "");
  EXPECT_FALSE(Record("app", "app/a"));
  // Only app and app/a: the failure skips app/a/1 and also ends the walk before app/b.
  EXPECT_EQ(visits.size(), 2u);
}

TEST_F(WalkTest, UnlistableDirectoryIsReportedAfterItsVisit) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from listing";
  Put("app/locked/x", "");
  std::filesystem::permissions("app/locked", std::filesystem::perms::none);
  auto result = Record("app");
  // Restored before the assertions, because a failed ASSERT leaves the test at once and the
  // directory must be listable again for its removal.
  std::filesystem::permissions("app/locked", std::filesystem::perms::owner_all);
  ASSERT_FALSE(result);
  // Looking up app/locked needs no permission on the directory itself, so the first visit
  // succeeds; listing it fails and brings a second call with both info and error.
  std::vector<Visit> want = {
      {"app", true, true, ""},
      {"app/locked", true, true, ""},
      {"app/locked", true, true, "open app/locked: permission denied"},
  };
  EXPECT_EQ(visits, want);
}

}  // namespace
}  // namespace gen
