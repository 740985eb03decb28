/*
 * Checks what the response recorder keeps of a handler's output, and uses it to check the standard
 * error replies and the status texts. A handler's calls go into the recorder, and the test then
 * reads back the code, the headers as they were sent and the collected body.
 */
#include "pkg/http/recorder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pkg/http/error_reply.hpp"
#include "pkg/http/status.hpp"

namespace {

TEST(ResponseRecorder, HeadersAreFixedByTheFirstWrite) {
  http::ResponseRecorder rec;
  rec.header().Set("X-One", "1");
  rec.Write("hello ");
  // The first Write already fixed the headers and implied status 200, so this field and the 500
  // below come too late. The second Write still adds to the body.
  rec.header().Set("X-Two", "2");
  rec.WriteHeader(500);
  rec.Write("world");
  EXPECT_EQ(rec.Code(), 200);
  EXPECT_EQ(rec.SentHeader().Get("X-One"), "1");
  EXPECT_FALSE(rec.SentHeader().Has("X-Two"));
  EXPECT_EQ(rec.Body(), "hello world");
}

TEST(ResponseRecorder, ReadsFileSegmentsIntoTheBody) {
  char name[] = "/tmp/recorder_test_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // Unlinking at once leaves the file reachable through the descriptor alone, so nothing stays in
  // /tmp even if an assertion fails later.
  unlink(name);
  ASSERT_EQ(write(fd, "0123456789", 10), 10);
  auto file = std::make_shared<http::OpenFile>(fd);
  http::ResponseRecorder rec;
  // The arguments are offset and length: 3 bytes from offset 2 are "234".
  rec.WriteFile(file, 2, 3);
  rec.Write("|");
  rec.WriteFile(file, 8, 2);
  EXPECT_EQ(rec.Body(), "234|89");
  EXPECT_EQ(rec.FileSegments(), 2u);
  EXPECT_EQ(rec.FileError(), "");
  // Bytes 9 to 13 are asked of a 10-byte file, so the segment comes up short and must be reported.
  rec.WriteFile(file, 9, 5);
  EXPECT_NE(rec.FileError(), "");
}

TEST(ErrorReply, PlainTextWithNosniff) {
  http::ResponseRecorder rec;
  // A length set for some other body would be wrong for the error text, so Error has to drop it.
  rec.header().Set("Content-Length", "99");
  http::Error(rec, "boom", 503);
  EXPECT_EQ(rec.Code(), 503);
  EXPECT_EQ(rec.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(rec.SentHeader().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(rec.SentHeader().Has("Content-Length"));
  EXPECT_EQ(rec.Body(), "boom\n");

  http::ResponseRecorder missing;
  http::NotFound(missing);
  EXPECT_EQ(missing.Code(), 404);
  EXPECT_EQ(missing.Body(), "404 page not found\n");
}

TEST(StatusText, KnownAndUnknownCodes) {
  EXPECT_EQ(http::StatusText(200), "OK");
  EXPECT_EQ(http::StatusText(404), "Not Found");
  EXPECT_EQ(http::StatusText(416), "Requested Range Not Satisfiable");
  EXPECT_EQ(http::StatusText(308), "Permanent Redirect");
  // A code without a known text gives an empty string.
  EXPECT_EQ(http::StatusText(599), "");
}

}  // namespace
