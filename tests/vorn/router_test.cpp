/*
 * Checks which Cache-Control header the router's static files get. The fixture builds a small
 * app/pub tree in a temporary directory, makes that the working directory and starts a new router.
 * The test then requests files before and after giving path prefixes a lifetime.
 */
#include "pkg/vorn/router.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "pkg/http/recorder.hpp"

namespace {

namespace fs = std::filesystem;

// The static route over app/pub of a temporary working directory.
class StaticRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    // The process id keeps test processes that run at the same time out of each other's directory.
    root_ = fs::temp_directory_path() / ("vorn-router-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "app/pub/img/icons");
    fs::create_directories(root_ / "app/pub/css");
    for (const char* file : {"img/a.png", "img/icons/b.svg", "css/app.gen.css"})
      std::ofstream(root_ / "app/pub" / file) << "x";
    fs::current_path(root_);
    vorn::InitRouter();
  }
  void TearDown() override {
    // Leaves the directory before deleting it, so that the process isn't left in one that no
    // longer exists.
    fs::current_path(before_);
    fs::remove_all(root_);
  }

  static std::string CacheControlOf(const std::string& path) {
    http::Request req;
    req.method = "GET";
    req.target = req.path = path;
    http::ResponseRecorder rec;
    vorn::Router().ServeHTTP(rec, req);
    // Also makes sure the file was really found, so that a header from an error answer isn't taken
    // for the file's.
    EXPECT_EQ(rec.Code(), 200) << path;
    return std::string(rec.SentHeader().Get("Cache-Control"));
  }

  fs::path before_;
  fs::path root_;
};

TEST_F(StaticRoute, CacheStaticGivesPrefixesTheirLifetime) {
  EXPECT_EQ(CacheControlOf("/app/pub/img/a.png"), "no-cache");
  vorn::CacheStatic("/app/pub/img/", std::chrono::hours(24));
  // Both prefixes cover icons/b.svg, and the more specific one decides: 365 days is 31536000
  // seconds, while a.png keeps 24 hours, 86400. The css file matches neither and stays at
  // "no-cache".
  vorn::CacheStatic("/app/pub/img/icons/", std::chrono::days(365));
  EXPECT_EQ(CacheControlOf("/app/pub/img/a.png"), "public, max-age=86400");
  EXPECT_EQ(CacheControlOf("/app/pub/img/icons/b.svg"), "public, max-age=31536000");
  EXPECT_EQ(CacheControlOf("/app/pub/css/app.gen.css"), "no-cache");

  vorn::InitRouter();  // a new router starts with no lifetimes
  EXPECT_EQ(CacheControlOf("/app/pub/img/a.png"), "no-cache");
}

}  // namespace
