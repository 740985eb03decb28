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
  for (const Case& c : cases) {
    int fd = http::OpenBeneath(root.string(), c.rel);
    EXPECT_EQ(fd >= 0, c.opens) << c.rel << " " << (fd < 0 ? -fd : 0);
    if (fd >= 0) close(fd);
    fd = http::OpenBeneathByRealPath(root.string(), c.rel);
    EXPECT_EQ(fd >= 0, c.realpath_opens) << "real path: " << c.rel;
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(http::OpenBeneath(root.string(), "missing"), -ENOENT);
  EXPECT_EQ(http::OpenBeneath((base / "nothing").string(), "x"), -ENOENT);
  fs::remove_all(base);
}

}  // namespace
