/*
 * Checks the access log's line format and its handling of files. The format tests build an entry
 * from a request and fixed numbers, then compare the whole line. The file test writes through a
 * real log in a temporary directory, renames the file under it and reopens it, as log rotation
 * does.
 */
#include "pkg/vorn/access_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/vorn/fixture.hpp"

namespace {

using vorntest::MakeRequest;

// The tests read times in UTC, whatever the machine's zone.
class AccessLogFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    saved_ = zone ? zone : "";
    // Kept apart from the text, since TZ set to an empty string differs from TZ not set. TearDown
    // restores whichever it was.
    had_ = zone != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::string saved_;
  bool had_ = false;
};

// The entry keeps only a pointer to the request, so the request must outlive it. A duration of 412
// microseconds is logged as seconds: 0.000412.
vorn::AccessEntry Entry(const http::Request& request, int status, std::uint64_t bytes) {
  vorn::AccessEntry entry;
  entry.request = &request;
  entry.status = status;
  entry.bytes = bytes;
  entry.start = std::chrono::sys_days{std::chrono::December / 21 / 2026} + std::chrono::hours(7) +
                std::chrono::minutes(5) + std::chrono::seconds(9);
  entry.duration = std::chrono::microseconds(412);
  return entry;
}

TEST_F(AccessLogFormat, CombinedFormatPlusDuration) {
  http::Request plain =
      MakeRequest("GET", "/notes?q=a", {{"User-Agent", "curl/7.88.1"}, {"Referer", "http://x/"}});
  EXPECT_EQ(vorn::FormatAccessLine(Entry(plain, 200, 1532)),
            "127.0.0.1 - - [21/Dec/2026:07:05:09 +0000] \"GET /notes?q=a HTTP/1.1\" 200 1532 "
            "\"http://x/\" \"curl/7.88.1\" 0.000412\n");

  // The brackets and port are cut from the address, so [::1]:5555 is logged as ::1. A count of 0
  // bytes and a missing header both become "-".
  http::Request bare = MakeRequest("HEAD", "/");
  bare.remote_addr = "[::1]:5555";
  bare.version_minor = 0;
  EXPECT_EQ(vorn::FormatAccessLine(Entry(bare, 304, 0)),
            "::1 - - [21/Dec/2026:07:05:09 +0000] \"HEAD / HTTP/1.0\" 304 - \"-\" \"-\" "
            "0.000412\n");

  // Nothing a client sends can end the line early or fake a field.
  http::Request hostile = MakeRequest("GET", "/a\"b", {{"User-Agent", "x\" 200 1 \"\\\n"}});
  EXPECT_EQ(vorn::FormatAccessLine(Entry(hostile, 404, 19)),
            "127.0.0.1 - - [21/Dec/2026:07:05:09 +0000] \"GET /a\\\"b HTTP/1.1\" 404 19 \"-\" "
            "\"x\\\" 200 1 \\\"\\\\\\x0a\" 0.000412\n");
}

// A file that can't be opened reads as empty text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(AccessLogFormat, AFileIsAppendedToAndReopenedAfterRotation) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/vorn-access-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/access.log";
  std::string rotated = path + ".1";
  {
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // the log opens it.
    std::ofstream(path) << "earlier line\n";
    auto log = vorn::AccessLog::Open(path);
    ASSERT_TRUE(log) << log.error().message;
    http::Request request = MakeRequest("GET", "/one");
    (*log)->Write(Entry(request, 200, 1));
    // Renaming changes the name only; the log's open file goes with it until Reopen opens the path
    // anew.
    ASSERT_EQ(std::rename(path.c_str(), rotated.c_str()), 0);
    (*log)->Write(Entry(request, 200, 2));  // still into the moved file
    ASSERT_TRUE((*log)->Reopen());
    (*log)->Write(Entry(request, 200, 3));
  }
  std::string old_text = ReadAll(rotated);
  EXPECT_EQ(old_text.rfind("earlier line\n", 0), 0u);
  // The byte count tells the three writes apart.
  EXPECT_NE(old_text.find("200 1 "), std::string::npos);
  EXPECT_NE(old_text.find("200 2 "), std::string::npos);
  std::string new_text = ReadAll(path);
  EXPECT_NE(new_text.find("200 3 "), std::string::npos);
  EXPECT_EQ(new_text.find("200 2 "), std::string::npos);
  std::remove(path.c_str());
  // rmdir removes only an empty directory, so both files go first.
  std::remove(rotated.c_str());
  ::rmdir(dir);

  EXPECT_FALSE(vorn::AccessLog::Open("/nonexistent-dir/x.log"));
}

}  // namespace
