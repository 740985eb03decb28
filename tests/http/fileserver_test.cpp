/*
 * Checks the static file handler end to end, without a socket: a fixture builds a directory tree
 * with known content and modification times, and Get turns a method, target and headers into a
 * request, runs the handler and returns what a recorder caught. The tests compare status, headers
 * and body, mostly from tables of cases, for content types, caching, conditionals, ranges,
 * redirects, hidden files and paths that try to leave the root. Files a client must not reach
 * contain the word "secret" or are expected to give 404. The last test calls the path cleaning
 * function directly.
 */
#include "pkg/http/fileserver.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pkg/http/date.hpp"
#include "pkg/http/recorder.hpp"

namespace {

namespace fs = std::filesystem;

// SetUp stamps this time on the tree, which makes Last-Modified and the date conditionals
// predictable. The text below must name the same second.
constexpr std::time_t kModified = 1704164645;  // Tue, 02 Jan 2024 03:04:05 GMT
constexpr const char* kModifiedText = "Tue, 02 Jan 2024 03:04:05 GMT";

// The byte at offset i is the last digit of i, so the expected text of a range can be read off its
// offsets: bytes 95 to 99 are "56789", and 19998 to 19999 are "89".
std::string Digits(int n = 100) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>('0' + i % 10);
  return s;
}

// Moves on by one byte after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t CountOf(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A served directory "root" inside a temporary directory that also holds a file outside it.
class FileServerTest : public ::testing::Test {
 protected:
  // Writes all content first, then the links, then the timestamps, because every later write would
  // set a fresh modification time. The handler is built last, behind the /pub/ prefix that the
  // tests put in their targets.
  void SetUp() override {
    char tmpl[] = "/tmp/fileserver_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ / "root";
    fs::create_directories(root_ / "sub");
    fs::create_directories(root_ / "noindex");
    fs::create_directories(root_ / "dir name");
    // Lies next to the served root, not in it. Its text holds "secret", the word the traversal
    // test searches for in answers.
    Write(base_ / "outside.txt", "secret outside");
    Write(root_ / "style.css", "body{}");
    Write(root_ / "app.js", "let x;");
    Write(root_ / "page.html", "<p>hi</p>");
    Write(root_ / "data.json", "{}");
    Write(root_ / "notes", "plain words");
    // The explicit length keeps the fourth byte, a NUL, which a plain C string would end at.
    Write(root_ / "blob", std::string("\x01\x02\x03\x00", 4));
    Write(root_ / "page", "<!DOCTYPE html><p>");
    Write(root_ / "IMAGE.PNG", "not really a png");
    Write(root_ / "digits.txt", Digits());
    Write(root_ / "long.txt", Digits(20000));
    Write(root_ / "empty.txt", "");
    Write(root_ / "sub" / "index.html", "<h1>sub</h1>");
    Write(root_ / "sub" / "a b.txt", "spaced");
    Write(root_ / "dir name" / "index.html", "spaced dir");
    Write(root_ / "back\\slash", "a file named with a backslash");
    fs::create_directories(root_ / ".git");
    fs::create_directories(root_ / ".well-known" / ".private");
    fs::create_directories(root_ / "sub" / ".cache");
    Write(root_ / ".env", "SECRET=hidden");
    Write(root_ / ".git" / "config", "secret repository");
    Write(root_ / ".git" / "index.html", "secret index");
    Write(root_ / "sub" / ".htpasswd", "secret password");
    Write(root_ / "sub" / ".cache" / "a.txt", "secret cache");
    Write(root_ / ".well-known" / "security.txt", "Contact: x");
    Write(root_ / ".well-known" / "index.html", "well known");
    Write(root_ / ".well-known" / ".private" / "key", "secret key");
    Write(root_ / ".well-known" / ".token", "secret token");
    Write(root_ / "a.b", "dotted name");
    // Two links to a file outside, one absolute and one relative, and one to the directory above
    // the root; the last link stays inside. They tell a server that forbids links altogether from
    // one that checks where a link leads.
    fs::create_symlink(base_ / "outside.txt", root_ / "link_out");
    fs::create_symlink("../outside.txt", root_ / "link_out_relative");
    fs::create_symlink(base_, root_ / "link_dir_out");
    fs::create_symlink("style.css", root_ / "link_in");
    // The iterator does not descend into linked directories, and links are skipped because
    // utimensat with flags 0 would follow them and stamp the target.
    for (const auto& entry : fs::recursive_directory_iterator(base_)) {
      if (entry.is_symlink()) continue;
      timespec times[2] = {{kModified, 0}, {kModified, 0}};
      utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
    server_ = http::StripPrefix("/pub/", http::FileServer(root_.string()));
  }

  void TearDown() override {
    // Removing entries needs write and search permission on their directory, so the owner's rights
    // on the root are restored before the tree is deleted.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(base_);
  }

  static void Write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // What one request produced, copied out of the recorder so it outlives it. file_segments counts
  // the body pieces handed over as parts of a file rather than as bytes in memory.
  struct Answer {
    int code;
    http::Header header;
    std::string body;
    size_t file_segments;
  };

  // Splits the target at the first question mark: "/pub/sub?x=1" gives the path "/pub/sub" and the
  // query "x=1". The path keeps its percent escapes, so decoding is left to the handler. Headers
  // are added rather than set, which lets a case repeat a field name.
  Answer Get(const std::string& method, const std::string& target,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request req;
    req.method = method;
    req.target = target;
    size_t mark = target.find('?');
    req.path = target.substr(0, mark);
    if (mark != std::string::npos) req.raw_query = target.substr(mark + 1);
    for (auto& [name, value] : headers)
      req.header.Add(name, value);
    http::ResponseRecorder rec;
    server_(rec, req);
    // Checked on every request, so a file segment that could not be read fails the test even where
    // the case looks at nothing but the status.
    EXPECT_EQ(rec.FileError(), "") << target;
    return {rec.Code(), rec.SentHeader(), rec.Body(), rec.FileSegments()};
  }

  // Returns a copy because the Answer holding the header is a temporary.
  std::string ETagOf(const std::string& target) {
    return std::string(Get("GET", target).header.Get("ETag"));
  }

  fs::path base_;
  fs::path root_;
  http::Handler server_;
};

// The type comes from the extension of the requested name, else from the content. That is why
// link_in is text/plain although it leads to style.css: the link's own name has no extension. An
// empty type in a case means the type is not checked.
TEST_F(FileServerTest, ServesFilesWithTypeAndValidators) {
  struct Case {
    const char* target;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"/pub/style.css", "text/css; charset=utf-8", "body{}"},
      {"/pub/app.js", "text/javascript; charset=utf-8", "let x;"},
      {"/pub/page.html", "text/html; charset=utf-8", "<p>hi</p>"},
      {"/pub/data.json", "application/json", "{}"},
      {"/pub/IMAGE.PNG", "image/png", "not really a png"},         // by extension, any case
      {"/pub/notes", "text/plain; charset=utf-8", "plain words"},  // sniffed
      {"/pub/page", "text/html; charset=utf-8", "<!DOCTYPE html><p>"},
      {"/pub/blob", "application/octet-stream", "\x01\x02\x03"},
      {"/pub/empty.txt", "text/plain; charset=utf-8", ""},
      {"/pub/sub/", "text/html; charset=utf-8", "<h1>sub</h1>"},
      {"/pub/sub/a%20b.txt", "text/plain; charset=utf-8", "spaced"},
      {"/pub/dir%20name/", "text/html; charset=utf-8", "spaced dir"},
      {"/pub/link_in", "text/plain; charset=utf-8", "body{}"},  // a link that stays inside
      {"/pub/back%5Cslash", "", "a file named with a backslash"},
  };
  for (const Case& c : cases) {
    Answer a = Get("GET", c.target);
    EXPECT_EQ(a.code, 200) << c.target;
    if (*c.type) {
      EXPECT_EQ(a.header.Get("Content-Type"), c.type) << c.target;
    }
    std::string want = c.body;
    // The case's C string stops before the NUL that ends the blob, so the fourth byte is added
    // here; the length check below then expects 4.
    if (std::string_view(c.target) == "/pub/blob") want.push_back('\0');
    EXPECT_EQ(a.body, want) << c.target;
    EXPECT_EQ(a.header.Get("Last-Modified"), kModifiedText) << c.target;
    EXPECT_EQ(a.header.Get("Accept-Ranges"), "bytes") << c.target;
    EXPECT_EQ(a.header.Get("Content-Length"), std::to_string(want.size())) << c.target;
    EXPECT_TRUE(a.header.Get("ETag").starts_with("\"")) << c.target;
  }
  // The body goes out as a file segment, never copied through memory.
  EXPECT_EQ(Get("GET", "/pub/digits.txt").file_segments, 1u);
}

// The first rewrite changes the size, from 11 to 25 bytes, and the modification time with it. The
// second step leaves the content alone and moves just the time, so a tag built from the size alone
// would fail there.
TEST_F(FileServerTest, ETagFollowsSizeAndModification) {
  std::string before = ETagOf("/pub/notes");
  EXPECT_EQ(before, ETagOf("/pub/notes"));
  Write(root_ / "notes", "plain words, more of them");
  std::string after = ETagOf("/pub/notes");
  EXPECT_NE(before, after);
  timespec times[2] = {{kModified + 1, 0}, {kModified + 1, 0}};
  utimensat(AT_FDCWD, (root_ / "notes").c_str(), times, 0);
  EXPECT_NE(after, ETagOf("/pub/notes"));
}

// By default a client may keep a file but revalidates it first; a policy gives some paths a
// lifetime. Redirects and errors carry none.
TEST_F(FileServerTest, CacheControlByPath) {
  EXPECT_EQ(Get("GET", "/pub/style.css").header.Get("Cache-Control"), "no-cache");
  // A 304 lets the client go on using its stored copy, so it has to repeat the caching rule that
  // the full answer carried.
  std::string etag = ETagOf("/pub/style.css");
  Answer revalidated = Get("GET", "/pub/style.css", {{"If-None-Match", etag}});
  EXPECT_EQ(revalidated.code, 304);
  EXPECT_EQ(revalidated.header.Get("Cache-Control"), "no-cache");

  auto policy = std::make_shared<http::CachePolicy>();
  // The key is relative to the served root, without a leading slash, and covers what lies below
  // it, the directory's index page included. Paths that match no entry keep the "no-cache"
  // default.
  policy->Set("sub/", "public, max-age=600");
  server_ = http::StripPrefix("/pub/", http::FileServer(root_.string(), policy));
  EXPECT_EQ(Get("GET", "/pub/sub/a%20b.txt").header.Get("Cache-Control"), "public, max-age=600");
  EXPECT_EQ(Get("GET", "/pub/sub/").header.Get("Cache-Control"), "public, max-age=600");
  EXPECT_EQ(Get("HEAD", "/pub/sub/a%20b.txt").header.Get("Cache-Control"), "public, max-age=600");
  EXPECT_EQ(Get("GET", "/pub/style.css").header.Get("Cache-Control"), "no-cache");
  // Three answers without a file body to keep: a 404, the redirect to "sub/", and a 416, since the
  // six-byte file has nothing at offset 100.
  EXPECT_FALSE(Get("GET", "/pub/sub/missing").header.Has("Cache-Control"));
  EXPECT_FALSE(Get("GET", "/pub/sub").header.Has("Cache-Control"));
  EXPECT_FALSE(
      Get("GET", "/pub/sub/a%20b.txt", {{"Range", "bytes=100-"}}).header.Has("Cache-Control"));
}

// An epoch modification time means "unknown": no Last-Modified, and dates decide nothing.
TEST_F(FileServerTest, EpochModificationTimeGivesNoLastModified) {
  // Asserted because, if the stamp failed, the file would keep its ordinary time and the checks
  // below would test something else.
  timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "notes").c_str(), epoch, 0), 0);
  Answer a = Get("GET", "/pub/notes");
  EXPECT_EQ(a.code, 200);
  EXPECT_FALSE(a.header.Has("Last-Modified"));
  EXPECT_FALSE(a.header.Get("ETag").empty());
  const char* epoch_text = "Thu, 01 Jan 1970 00:00:00 GMT";
  // Compared as dates, epoch against epoch would mean "not modified" and give 304. The full 200
  // shows the date is ignored, while the ETag below still gives 304.
  EXPECT_EQ(Get("GET", "/pub/notes", {{"If-Modified-Since", epoch_text}}).code, 200);
  EXPECT_EQ(Get("GET", "/pub/notes", {{"If-Unmodified-Since", epoch_text}}).code, 200);
  EXPECT_EQ(Get("GET", "/pub/notes", {{"If-None-Match", std::string(a.header.Get("ETag"))}}).code,
            304);

  // One nanosecond past the epoch is a known time again. Its seconds are still 0, so the server
  // has to look at the nanoseconds to tell it from "unknown", and the header then prints the epoch
  // itself.
  timespec just_after[2] = {{0, 1}, {0, 1}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "notes").c_str(), just_after, 0), 0);
  EXPECT_EQ(Get("GET", "/pub/notes").header.Get("Last-Modified"), epoch_text);
}

// HEAD must report what GET would send, ranges included: the length is 100 for the whole file and
// 10 for bytes 0 to 9, while the body stays empty.
TEST_F(FileServerTest, HeadGivesHeadersOnly) {
  Answer a = Get("HEAD", "/pub/digits.txt");
  EXPECT_EQ(a.code, 200);
  EXPECT_EQ(a.header.Get("Content-Length"), "100");
  EXPECT_EQ(a.header.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(a.body, "");
  Answer ranged = Get("HEAD", "/pub/digits.txt", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(ranged.code, 206);
  EXPECT_EQ(ranged.header.Get("Content-Length"), "10");
  EXPECT_EQ(ranged.body, "");
}

// The file's time is 2 January, and the two dates lie on either side of it. If-None-Match accepts
// the weak form of a tag, while If-Match needs a strong one. Tags outrank dates, and If-Match is
// decided before If-None-Match. A match on If-None-Match gives 304 for GET and HEAD but 412 for
// POST, and a date that cannot be parsed is ignored.
TEST_F(FileServerTest, ConditionalRequests) {
  std::string etag = ETagOf("/pub/digits.txt");
  std::string weak = "W/" + etag;
  const char* later = "Wed, 03 Jan 2024 00:00:00 GMT";
  const char* earlier = "Mon, 01 Jan 2024 00:00:00 GMT";
  struct Case {
    const char* name;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    int code;
  };
  const Case cases[] = {
      {"If-None-Match matching", "GET", {{"If-None-Match", etag}}, 304},
      {"If-None-Match weak form", "GET", {{"If-None-Match", weak}}, 304},
      {"If-None-Match in a list", "GET", {{"If-None-Match", "\"a\", " + etag}}, 304},
      {"If-None-Match over two fields",
       "GET",
       {{"If-None-Match", "\"a\""}, {"If-None-Match", etag}},
       304},
      {"If-None-Match star", "GET", {{"If-None-Match", "*"}}, 304},
      {"If-None-Match other", "GET", {{"If-None-Match", "\"other\""}}, 200},
      {"If-None-Match HEAD", "HEAD", {{"If-None-Match", etag}}, 304},
      {"If-None-Match POST", "POST", {{"If-None-Match", etag}}, 412},
      {"If-Modified-Since same second", "GET", {{"If-Modified-Since", kModifiedText}}, 304},
      {"If-Modified-Since later", "GET", {{"If-Modified-Since", later}}, 304},
      {"If-Modified-Since earlier", "GET", {{"If-Modified-Since", earlier}}, 200},
      {"If-Modified-Since garbage", "GET", {{"If-Modified-Since", "yesterday"}}, 200},
      {"If-Modified-Since ignored for POST", "POST", {{"If-Modified-Since", later}}, 200},
      {"If-None-Match wins over If-Modified-Since",
       "GET",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", later}},
       200},
      {"If-Match matching", "GET", {{"If-Match", etag}}, 200},
      {"If-Match star", "GET", {{"If-Match", "*"}}, 200},
      {"If-Match other", "GET", {{"If-Match", "\"other\""}}, 412},
      {"If-Match needs a strong match", "GET", {{"If-Match", weak}}, 412},
      {"If-Unmodified-Since later", "GET", {{"If-Unmodified-Since", later}}, 200},
      {"If-Unmodified-Since earlier", "GET", {{"If-Unmodified-Since", earlier}}, 412},
      {"If-Match wins over If-Unmodified-Since",
       "GET",
       {{"If-Match", etag}, {"If-Unmodified-Since", earlier}},
       200},
      {"If-Match before If-None-Match",
       "GET",
       {{"If-Match", "\"other\""}, {"If-None-Match", etag}},
       412},
  };
  for (const Case& c : cases) {
    Answer a = Get(c.method, "/pub/digits.txt", c.headers);
    EXPECT_EQ(a.code, c.code) << c.name;
    // A 304 describes no body, so it carries neither type nor length, but it names the ETag of the
    // copy that is still good.
    if (c.code == 304) {
      EXPECT_EQ(a.body, "") << c.name;
      EXPECT_FALSE(a.header.Has("Content-Type")) << c.name;
      EXPECT_FALSE(a.header.Has("Content-Length")) << c.name;
      EXPECT_EQ(a.header.Get("ETag"), etag) << c.name;
    }
    if (c.code == 412) {
      EXPECT_EQ(a.body, "") << c.name;
    }
  }
}

// Ends are inclusive and are cut to the file: "98-1000" gives bytes 98 and 99. A suffix counts
// from the end, so "-3" starts at 100 - 3 = 97 and "-500" at 0. A header that is malformed, uses
// another unit or comes with a stale or weak If-Range is ignored, and the whole file goes out with
// 200. A well-formed set that selects no byte gives 416.
TEST_F(FileServerTest, SingleRanges) {
  std::string etag = ETagOf("/pub/digits.txt");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int code;
    // Empty for a 200. A 416 names the size with a star in place of the range, which tells the
    // client what it could ask for.
    const char* content_range;
    std::string body;
  };
  const std::string all = Digits();
  const Case cases[] = {
      {"first bytes", {{"Range", "bytes=0-4"}}, 206, "bytes 0-4/100", "01234"},
      {"open end", {{"Range", "bytes=95-"}}, 206, "bytes 95-99/100", "56789"},
      {"suffix", {{"Range", "bytes=-3"}}, 206, "bytes 97-99/100", "789"},
      {"suffix longer than the file", {{"Range", "bytes=-500"}}, 206, "bytes 0-99/100", all},
      {"end past the file", {{"Range", "bytes=98-1000"}}, 206, "bytes 98-99/100", "89"},
      {"blanks", {{"Range", "bytes= 1-2 "}}, 206, "bytes 1-2/100", "12"},
      {"unit case", {{"Range", "Bytes=1-2"}}, 206, "bytes 1-2/100", "12"},
      {"one of two unsatisfiable", {{"Range", "bytes=200-300, 5-5"}}, 206, "bytes 5-5/100", "5"},
      {"If-Range with the ETag",
       {{"Range", "bytes=0-1"}, {"If-Range", etag}},
       206,
       "bytes 0-1/100",
       "01"},
      {"If-Range with the date",
       {{"Range", "bytes=0-1"}, {"If-Range", kModifiedText}},
       206,
       "bytes 0-1/100",
       "01"},
      {"If-Range stale", {{"Range", "bytes=0-1"}, {"If-Range", "\"old\""}}, 200, "", all},
      {"If-Range weak", {{"Range", "bytes=0-1"}, {"If-Range", "W/" + etag}}, 200, "", all},
      {"other unit", {{"Range", "items=0-1"}}, 200, "", all},
      {"malformed", {{"Range", "bytes=a-b"}}, 200, "", all},
      {"end before start", {{"Range", "bytes=5-2"}}, 200, "", all},
      {"no dash", {{"Range", "bytes=5"}}, 200, "", all},
      {"ranges larger than the file", {{"Range", "bytes=0-99,0-99"}}, 200, "", all},
      {"unsatisfiable", {{"Range", "bytes=100-"}}, 416, "bytes */100", ""},
      {"zero suffix", {{"Range", "bytes=-0"}}, 416, "bytes */100", ""},
  };
  for (const Case& c : cases) {
    Answer a = Get("GET", "/pub/digits.txt", c.headers);
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_EQ(a.header.Get("Content-Range"), c.content_range) << c.name;
    // The error text replaces the file here, so the case's body is not compared, and an ETag for
    // the file would not describe what was sent.
    if (c.code == 416) {
      EXPECT_EQ(a.body, "invalid range: failed to overlap\n") << c.name;
      EXPECT_FALSE(a.header.Has("ETag")) << c.name;
    } else {
      EXPECT_EQ(a.body, c.body) << c.name;
      EXPECT_EQ(a.header.Get("Content-Length"), std::to_string(c.body.size())) << c.name;
    }
  }
  // An empty file has no bytes to range over: it is sent whole.
  EXPECT_EQ(Get("GET", "/pub/empty.txt", {{"Range", "bytes=0-10"}}).code, 200);
}

// Several ranges share one body, each part with its own Content-Range and Content-Type, so the
// outer answer has no Content-Range. In long.txt the ranges pick "012", "01" and, from 20000 - 2 =
// 19998 on, "89".
TEST_F(FileServerTest, MultipleRangesAreMultipart) {
  Answer a = Get("GET", "/pub/long.txt", {{"Range", "bytes=0-2, 10-11,-2"}});
  ASSERT_EQ(a.code, 206);
  std::string_view type = a.header.Get("Content-Type");
  ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary=")) << type;
  // Read from the answer because it cannot be known beforehand; a check further down expects
  // another request to get a different one.
  std::string boundary(type.substr(type.find('=') + 1));
  EXPECT_FALSE(a.header.Has("Content-Range"));
  // The first delimiter has no line break before it. The later ones do, and that break belongs to
  // the delimiter, not to the data of the part before it.
  std::string want = "--" + boundary +
                     "\r\nContent-Range: bytes 0-2/20000\r\nContent-Type: text/plain; "
                     "charset=utf-8\r\n\r\n012\r\n--" +
                     boundary +
                     "\r\nContent-Range: bytes 10-11/20000\r\nContent-Type: text/plain; "
                     "charset=utf-8\r\n\r\n01\r\n--" +
                     boundary +
                     "\r\nContent-Range: bytes 19998-19999/20000\r\nContent-Type: text/plain; "
                     "charset=utf-8\r\n\r\n89\r\n--" +
                     boundary + "--\r\n";
  EXPECT_EQ(a.body, want);
  // The length covers delimiters and part heads as well as the seven data bytes. The HEAD request
  // below must arrive at the same number without sending a body, which needs boundaries of equal
  // length.
  EXPECT_EQ(a.header.Get("Content-Length"), std::to_string(want.size()));
  // One segment per range: the data still comes straight from the file, and just the text between
  // the parts is built in memory.
  EXPECT_EQ(a.file_segments, 3u);
  EXPECT_NE(boundary, Get("GET", "/pub/long.txt", {{"Range", "bytes=0-1,3-4"}})
                          .header.Get("Content-Type")
                          .substr(type.find('=') + 1));
  Answer head = Get("HEAD", "/pub/long.txt", {{"Range", "bytes=0-2, 10-11,-2"}});
  EXPECT_EQ(head.code, 206);
  EXPECT_EQ(head.header.Get("Content-Length"), std::to_string(want.size()));
  EXPECT_EQ(head.body, "");
}

// Range sets that can only make the answer large: the whole file (200) instead, from the file
// as it is. What is left is served as asked, in the order asked.
TEST_F(FileServerTest, AbusiveRangeSetsGetTheWholeFile) {
  // Joins n generated ranges with commas: three from every_other_byte make "bytes=0-0,2-2,4-4".
  auto many = [](int n, auto range) {
    std::string set = "bytes=";
    for (int i = 0; i < n; ++i)
      set += (i ? "," : "") + range(i);
    return set;
  };
  auto every_other_byte = [](int i) { return std::to_string(2 * i) + "-" + std::to_string(2 * i); };
  auto first_byte = [](int) { return std::string("0-0"); };
  auto past_end = [](int i) { return std::to_string(30000 + i) + "-"; };
  struct Case {
    const char* name;
    const char* file;
    std::string range;
    int code;
    size_t parts;  // for 206: multipart parts (1: a single range)
  };
  // The limit is 100 ranges, counted before those past the end are dropped: 100 such ranges with
  // "0-1" added are 101 and get the whole file. The sum of the lengths counts too: 0-11999 with
  // 8000-19999 asks for 24000 bytes of a 20000-byte file. Overlap alone is accepted, as 0-9 with
  // 5-14 shows. In digits.txt the Content-Type lines of three parts take 3 * 39 = 117 bytes, more
  // than the 100-byte file.
  const Case cases[] = {
      {"100 ranges", "long.txt", many(100, every_other_byte), 206, 100},
      {"101 ranges", "long.txt", many(101, every_other_byte), 200, 0},
      {"50,000 tiny overlapping ranges", "long.txt", many(50000, first_byte), 200, 0},
      {"101 specs, most past the end", "long.txt", many(100, past_end) + ",0-1", 200, 0},
      {"100 specs past the end", "long.txt", many(100, past_end), 416, 0},
      {"overlapping, adding up past the file", "long.txt", "bytes=0-11999,8000-19999", 200, 0},
      {"repeated whole file", "long.txt", "bytes=0-,0-", 200, 0},
      {"suffixes adding up past the file", "long.txt", "bytes=-15000,-15000", 200, 0},
      {"a few overlapping ranges within the file", "long.txt", "bytes=0-9,5-14", 206, 2},
      {"unordered ranges within the file", "long.txt", "bytes=500-599,0-99", 206, 2},
      {"tiny ranges outweighed by their part heads", "digits.txt", "bytes=0-0,2-2,4-4", 200, 0},
      {"one tiny range", "digits.txt", "bytes=4-4", 206, 1},
  };
  const std::string long_text = Digits(20000);
  for (const Case& c : cases) {
    Answer a = Get("GET", std::string("/pub/") + c.file, {{"Range", c.range}});
    EXPECT_EQ(a.code, c.code) << c.name;
    std::string_view type = a.header.Get("Content-Type");
    // The fallback is an ordinary full answer in one segment, and it still offers ranges, so a
    // client can try again with a smaller set.
    if (c.code == 200) {
      EXPECT_EQ(a.body, c.file == std::string_view("long.txt") ? long_text : Digits()) << c.name;
      EXPECT_EQ(a.file_segments, 1u) << c.name;
      EXPECT_EQ(a.header.Get("Accept-Ranges"), "bytes") << c.name;
    } else if (c.code == 206 && c.parts > 1) {
      ASSERT_TRUE(type.starts_with("multipart/byteranges")) << c.name;
      EXPECT_EQ(a.file_segments, c.parts) << c.name;
      // Counts the part heads in the body itself; the files hold nothing but digits, so file data
      // cannot add to the count.
      EXPECT_EQ(CountOf(a.body, "\r\nContent-Range: bytes "), c.parts) << c.name;
    } else if (c.code == 206) {
      EXPECT_EQ(a.file_segments, 1u) << c.name;
      EXPECT_TRUE(a.header.Has("Content-Range")) << c.name;
    }
  }
  // Parts keep the order of the request and are not sorted by offset, so the head for 500-599 must
  // come first.
  Answer unordered = Get("GET", "/pub/long.txt", {{"Range", "bytes=500-599,0-99"}});
  EXPECT_LT(unordered.body.find("bytes 500-599/20000"), unordered.body.find("bytes 0-99/20000"));
}

// Locations are relative, since the handler sits behind a stripped prefix. Against "/pub/sub",
// "sub/" leads to "/pub/sub/"; against "/pub/style.css/", "../style.css" leads to
// "/pub/style.css". Names are escaped again and the query is kept. An index.html name redirects
// before any look at the disk, so this happens even under a missing directory.
TEST_F(FileServerTest, RedirectsToCanonicalForms) {
  struct Case {
    const char* target;
    const char* location;
  };
  const Case cases[] = {
      {"/pub/sub", "sub/"},
      {"/pub/sub?x=1", "sub/?x=1"},
      {"/pub/dir%20name", "dir%20name/"},
      {"/pub/style.css/", "../style.css"},
      {"/pub/index.html", "./"},
      {"/pub/sub/index.html", "./"},
      {"/pub/sub/index.html?q", "./?q"},
      {"/pub/missing/index.html", "./"},
  };
  for (const Case& c : cases) {
    Answer a = Get("GET", c.target);
    EXPECT_EQ(a.code, 301) << c.target;
    EXPECT_EQ(a.header.Get("Location"), c.location) << c.target;
  }
}

// Escapes are decoded before the path is cleaned, so "%2e%2e" and "..%2f" act like plain dots and
// slashes. Cleaning drops steps above the root: "../outside.txt" becomes "outside.txt", which the
// root does not have. A link is judged by where it leads. A broken escape gives 400, whereas an
// encoded NUL gives the same 404 as a missing file.
TEST_F(FileServerTest, ErrorsAndTraversal) {
  struct Case {
    const char* target;
    int code;
  };
  const Case cases[] = {
      {"/pub/missing", 404},
      {"/pub/noindex/", 404},  // no listings
      {"/pub/", 404},          // the root has no index.html either
      {"/elsewhere/style.css", 404},
      {"/pub/style.css/x", 404},
      // Nothing outside the directory, however the path is spelled.
      {"/pub/../outside.txt", 404},
      {"/pub/%2e%2e/outside.txt", 404},
      {"/pub/%2E%2E%2Foutside.txt", 404},
      {"/pub/sub/..%2f..%2foutside.txt", 404},
      {"/pub/..%5Coutside.txt", 404},
      {"/pub/%5C..%5Coutside.txt", 404},
      {"/pub/outside.txt%00.css", 404},
      {"/pub/style.css%00", 404},
      {"/pub/link_out", 404},
      {"/pub/link_out_relative", 404},
      {"/pub/link_dir_out/outside.txt", 404},
      {"/pub/bad%zzescape", 400},
  };
  for (const Case& c : cases) {
    Answer a = Get("GET", c.target);
    EXPECT_EQ(a.code, c.code) << c.target;
    // Checked for every case, whatever the status, so an error page that quoted the outside file
    // would fail too.
    EXPECT_EQ(a.body.find("secret"), std::string::npos) << c.target;
    if (c.code == 404) {
      EXPECT_EQ(a.body, "404 page not found\n") << c.target;
      EXPECT_EQ(a.header.Get("Content-Type"), "text/plain; charset=utf-8") << c.target;
    }
  }
  // Cleaning keeps a traversal inside: "/../style.css" is the root's style.css.
  EXPECT_EQ(Get("GET", "/pub/%2e%2e/style.css").body, "body{}");
}

// A name starting with a dot hides itself and everything below it, except ".well-known" directly
// under the root; dotted names inside that are hidden again. The rule applies to the decoded and
// cleaned path: ".well-known/..%2f.env" becomes ".env" and is refused, while the "." in
// "sub/./a%20b.txt" disappears and does no harm.
TEST_F(FileServerTest, HiddenFilesAreNotFoundOutsideWellKnown) {
  struct Case {
    const char* target;
    int code;
    const char* body;  // for 200
  };
  const Case cases[] = {
      {"/pub/.env", 404, nullptr},
      {"/pub/.git/config", 404, nullptr},
      {"/pub/.git/", 404, nullptr},
      {"/pub/.git", 404, nullptr},  // not even the redirect to ".git/"
      {"/pub/.git/index.html", 404, nullptr},
      {"/pub/sub/.htpasswd", 404, nullptr},
      {"/pub/sub/.cache/a.txt", 404, nullptr},
      {"/pub/%2eenv", 404, nullptr},
      {"/pub/%2Egit%2Fconfig", 404, nullptr},
      {"/pub/sub/%2e%2e/.env", 404, nullptr},
      {"/pub/.well-known/..%2f.env", 404, nullptr},
      {"/pub/x/..%2f.git/config", 404, nullptr},
      {"/pub/.well-known/.token", 404, nullptr},
      {"/pub/.well-known/.private/key", 404, nullptr},
      {"/pub/sub/.well-known/security.txt", 404, nullptr},  // only at the top
      {"/pub/.well-known/security.txt", 200, "Contact: x"},
      {"/pub/%2ewell-known/security.txt", 200, "Contact: x"},
      {"/pub/.well-known/", 200, "well known"},
      {"/pub/a.b", 200, "dotted name"},
      {"/pub/sub/./a%20b.txt", 200, "spaced"},
  };
  for (const Case& c : cases) {
    Answer a = Get("GET", c.target);
    EXPECT_EQ(a.code, c.code) << c.target;
    if (c.code == 404) {
      // The same text as for a missing file, so the answer does not tell that a hidden one exists.
      EXPECT_EQ(a.body, "404 page not found\n") << c.target;
    } else {
      EXPECT_EQ(a.body, c.body) << c.target;
    }
  }
  // The exempt directory behaves like any other one and gets the redirect to its slash form.
  EXPECT_EQ(Get("GET", "/pub/.well-known").header.Get("Location"), ".well-known/");
}

TEST_F(FileServerTest, UnreadableFileIsForbidden) {
  // The file is still there but cannot be opened, which must give 403 and not the 404 of a missing
  // file.
  fs::permissions(root_ / "notes", fs::perms::none);
  if (geteuid() != 0) {
    Answer a = Get("GET", "/pub/notes");
    EXPECT_EQ(a.code, 403);
    EXPECT_EQ(a.body, "403 Forbidden\n");
    return;
  }
  // Root reads every file: ask from a child that gave up root for an unprivileged user.
  fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The child inherits the handler and the fixture, so it can make the request itself; giving up
  // root in the parent could not be undone for the tests that follow.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    // The group goes first, since after setuid the process may no longer change it. A failed
    // switch leaves code at 0, which the parent takes as a reason to skip.
    if (setgid(65534) == 0 && setuid(65534) == 0) code = Get("GET", "/pub/notes").code;
    (void)!write(pipe_fds[1], &code, sizeof code);
    // Leaves at once, without running the rest of the test or TearDown, which would delete the
    // tree the parent is still using. The status travels through the pipe because an exit code
    // keeps 8 bits: 403 would arrive as 147.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 and the
  // assertion fail; otherwise the read would wait forever.
  close(pipe_fds[1]);
  int code = -1;
  ASSERT_EQ(read(pipe_fds[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
  close(pipe_fds[0]);
  // Collects the finished child, so it does not stay behind as a zombie for the rest of the run.
  waitpid(child, nullptr, 0);
  if (code == 0) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(code, 403);
}

// The function decodes once, then cleans: "/a/..%2F..%2Fb" becomes "/a/../../b" and then "b",
// since steps above the top are dropped. Results have no leading slash, so they can be joined to
// the root, and the root itself is the empty string. An encoded NUL or a broken escape is refused
// and gives no path at all.
TEST(StaticRelativePath, AlwaysInside) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"/", ""},
      {"", ""},
      {"/css/a.css", "css/a.css"},
      {"css/a.css", "css/a.css"},
      {"/../../etc/passwd", "etc/passwd"},
      {"/%2e%2e/%2E%2E/etc", "etc"},
      {"/a/..%2F..%2Fb", "b"},
      {"//a//b/", "a/b"},
      {"/a%5C..%5Cb", "a\\..\\b"},  // a backslash is an ordinary byte in a Linux name
      {"/a%00b", nullptr},
      {"/a%zz", nullptr},
  };
  for (const Case& c : cases) {
    auto rel = http::StaticRelativePath(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(rel.has_value()) << c.in;
    } else {
      // Stops here on a refusal, because the next line reads the value and needs one to be
      // present.
      ASSERT_TRUE(rel.has_value()) << c.in;
      EXPECT_EQ(*rel, c.out) << c.in;
    }
  }
}

}  // namespace
