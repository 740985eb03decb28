#include "pkg/http/open_beneath.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Both ways of opening must agree: what stays inside opens, what leaves does not.
TEST(OpenBeneath, LinksInsideWorkLinksOutsideFail) {
  char tmpl[] = "/tmp/open_beneath_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path base = tmpl;
  fs::path root = base / "root";
  fs::create_directories(root / "sub");
  std::ofstream(base / "outside.txt") << "outside";
  std::ofstream(root / "inside.txt") << "inside";
  fs::create_symlink("inside.txt", root / "to_inside");
  fs::create_symlink("../inside.txt", root / "sub" / "up_but_inside");
  fs::create_symlink("../outside.txt", root / "to_outside");
  fs::create_symlink(base / "outside.txt", root / "absolute_outside");
  fs::create_symlink(root / "inside.txt", root / "absolute_inside");
  fs::create_symlink(base, root / "dir_outside");
  fs::create_symlink("/proc/self/root/etc/passwd", root / "through_proc");

  struct Case {
    const char* rel;
    bool opens;
    bool realpath_opens;  // the fallback may follow absolute links that end up inside
  };
  const Case cases[] = {
      {"", true, true},
      {"inside.txt", true, true},
      {"sub", true, true},
      {"to_inside", true, true},
      {"sub/up_but_inside", true, true},
      {"absolute_inside", false, true},
      {"to_outside", false, false},
      {"absolute_outside", false, false},
      {"dir_outside/outside.txt", false, false},
      {"through_proc", false, false},
      {"missing", false, false},
  };
  http::HeldDirectory held(root.string());
  for (const Case& c : cases) {
    int fd = http::OpenBeneath(root.string(), c.rel);
    EXPECT_EQ(fd >= 0, c.opens) << c.rel << " " << (fd < 0 ? -fd : 0);
    if (fd >= 0) close(fd);
    fd = held.Open(c.rel);
    EXPECT_EQ(fd >= 0, c.opens) << "held: " << c.rel;
    if (fd >= 0) close(fd);
    fd = http::OpenBeneathByRealPath(root.string(), c.rel);
    EXPECT_EQ(fd >= 0, c.realpath_opens) << "real path: " << c.rel;
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(http::OpenBeneath(root.string(), "missing"), -ENOENT);
  EXPECT_EQ(http::OpenBeneath((base / "nothing").string(), "x"), -ENOENT);
  EXPECT_EQ(held.Open("missing"), -ENOENT);
  fs::remove_all(base);
}

std::string ReadAll(int fd) {
  if (fd < 0) return "error " + std::to_string(-fd);
  std::string text(64, '\0');
  ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// The directory is held between opens; its name is looked at again after the recheck time,
// and then a replaced, removed or newly made directory is what counts.
TEST(HeldDirectory, FollowsItsNameAtEachRecheck) {
  char tmpl[] = "/tmp/held_directory_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path base = tmpl;
  fs::path pub = base / "pub";
  http::HeldDirectory always(pub.string(), std::chrono::nanoseconds(0));
  http::HeldDirectory hourly(pub.string(), std::chrono::hours(1));

  // Made after the first look: found at once, as the name is used while nothing is held.
  EXPECT_EQ(ReadAll(always.Open("f")), "error " + std::to_string(ENOENT));
  EXPECT_EQ(ReadAll(hourly.Open("f")), "error " + std::to_string(ENOENT));
  fs::create_directories(pub);
  std::ofstream(pub / "f") << "first";
  EXPECT_EQ(ReadAll(always.Open("f")), "first");
  EXPECT_EQ(ReadAll(hourly.Open("f")), "first");
  http::HeldDirectory held_early(pub.string(), std::chrono::hours(1));
  EXPECT_EQ(ReadAll(held_early.Open("f")), "first");

  // Renamed away and replaced: the held directory serves on until the next look.
  fs::rename(pub, base / "old");
  fs::create_directories(pub);
  std::ofstream(pub / "f") << "second";
  EXPECT_EQ(ReadAll(always.Open("f")), "second");
  EXPECT_EQ(ReadAll(held_early.Open("f")), "first");
  // Changes below the directory count at once.
  std::ofstream(pub / "g") << "new file";
  EXPECT_EQ(ReadAll(always.Open("g")), "new file");

  // Removed: nothing opens.
  fs::remove_all(pub);
  EXPECT_EQ(ReadAll(always.Open("f")), "error " + std::to_string(ENOENT));
  EXPECT_EQ(ReadAll(always.Open("")), "error " + std::to_string(ENOENT));
  fs::remove_all(base);
}

}  // namespace
