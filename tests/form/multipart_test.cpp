/*
 * Drives the streaming multipart parser and checks what it reports to its sink. Recorder flattens
 * the sink calls into one text per part, and Parse cuts a body into pieces of a chosen size, so
 * one table can show that results do not depend on where the input is split. Further tests cover
 * the limits, reading the boundary from a content type, and FormReader, the sink that turns parts
 * into a form whose uploads sit in memory or in a spooled file.
 */
#include "pkg/form/multipart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "pkg/form/form.hpp"

namespace {

// What the parser reported, as one text per part: "name|filename|type|body", files marked by
// a leading "file:".
struct Recorder final : form::MultipartSink {
  std::vector<std::string> parts;
  // The part still being received. It moves to parts only in OnPartEnd, so a part cut short by an
  // error does not show up there.
  std::string current;
  errors::Result<> OnPartBegin(const form::PartHead& head) override {
    current = (head.is_file ? "file:" : "") + head.name + "|" + head.filename + "|" +
              head.content_type + "|";
    return {};
  }
  errors::Result<> OnPartData(std::string_view bytes) override {
    // One body can arrive over several calls, so the bytes are appended; assigning would keep only
    // the last piece.
    current.append(bytes);
    return {};
  }
  errors::Result<> OnPartEnd() override {
    parts.push_back(current);
    return {};
  }
};

// The parts are filled in on failure too, with those that were complete before the error.
struct Outcome {
  std::vector<std::string> parts;
  std::string failure;  // empty: success
};

// Feeds body in pieces of piece bytes (0: whole) and finishes.
Outcome Parse(std::string_view boundary, std::string_view body, std::size_t piece,
              form::MultipartLimits limits = {}) {
  Recorder recorder;
  form::MultipartParser parser(boundary, recorder, limits);
  Outcome outcome;
  // An empty body with piece 0 gives a step of 0, which is harmless because the loop condition is
  // false from the start.
  std::size_t step = piece == 0 ? body.size() : piece;
  for (std::size_t at = 0; at < body.size(); at += step) {
    if (auto fed = parser.Feed(body.substr(at, step)); !fed) {
      outcome.failure = fed.error().message;
      break;
    }
  }
  // Finish is called only when every piece was accepted, so an error from Feed is not replaced by
  // a later one.
  if (outcome.failure.empty()) {
    if (auto done = parser.Finish(); !done) outcome.failure = done.error().message;
  }
  outcome.parts = recorder.parts;
  return outcome;
}

struct Case {
  std::string name;
  std::string body;
  // Compared on failure as well: a part closed by a following boundary is still expected, one
  // without it is not.
  std::vector<std::string> parts;
  std::string failure;  // a part of the expected message; empty: success
};

const std::string kB = "XyZ";

TEST(MultipartParser, TableInEveryPieceSize) {
  // The line break before a boundary belongs to the boundary, so "line1\r\nline2\r\n" yields a
  // body without the last break. Text that only starts like a boundary, such as "\r\n--XyX" or
  // "\r\n--Xy", has to reach the body complete. The filename parameter makes a part a file even
  // when it is empty.
  const Case cases[] = {
      {"two fields",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo words\r\n--XyZ--\r\n",
       {"a|||1", "b|||two words"},
       ""},
      {"a file with its type, a field without filename",
       "--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a.txt\"\r\n"
       "Content-Type: text/plain\r\n\r\nline1\r\nline2\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nT\r\n--XyZ--",
       {"file:up|a.txt|text/plain|line1\r\nline2", "title|||T"},
       ""},
      {"preamble, epilogue and padding after the boundary",
       "ignored preamble\r\n--XyZ \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n"
       "--XyZ--\r\nepilogue --XyZ\r\nnot a part",
       {"a|||v"},
       ""},
      {"data that looks almost like the delimiter",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n--XyX\r\n-\r\n--Xy\r\n"
       "--XyZ--",
       {"a|||\r\n--XyX\r\n-\r\n--Xy"},
       ""},
      {"an empty part body and an empty file name",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n--XyZ--",
       {"file:f|||"},
       ""},
      {"a file name with a client path keeps its last element",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\\\dir\\\\..\\\\x.png\""
       "\r\n\r\nP\r\n--XyZ--",
       {"file:f|x.png||P"},
       ""},
      {"a folded header line",
       "--XyZ\r\nContent-Disposition: form-data;\r\n name=\"folded\"\r\n\r\nv\r\n--XyZ--",
       {"folded|||v"},
       ""},
      {"missing final boundary",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv",
       {},
       "before the final boundary"},
      {"final boundary missing after a whole part",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--XyZ\r\n",
       {"a|||v"},
       "before the final boundary"},
      {"no boundary at all", "just text", {}, "before the final boundary"},
      {"a header line without a colon",
       "--XyZ\r\nContent-Disposition form-data\r\n\r\nv\r\n--XyZ--",
       {},
       "malformed part header"},
      {"a part that is not form-data",
       "--XyZ\r\nContent-Type: text/plain\r\n\r\nv\r\n--XyZ--",
       {},
       "form-data"},
      {"a fold with nothing before it",
       "--XyZ\r\n continued\r\n\r\nv\r\n--XyZ--",
       {},
       "malformed part header"},
      {"garbage after the boundary", "--XyZjunk\r\n\r\n--XyZ--", {}, "malformed boundary line"},
  };
  for (const Case& c : cases) {
    // With its leading line break the delimiter has 7 bytes, so pieces of 1 to 5 cannot hold it
    // whole and the parser must match it across calls. Pieces of 1 put a cut at every position.
    for (std::size_t piece : {0, 1, 2, 3, 5, 7, 13}) {
      Outcome got = Parse(kB, c.body, piece);
      // Success needs its own check, because searching for an empty text succeeds in any message
      // and would let a failure pass.
      if (c.failure.empty()) {
        EXPECT_EQ(got.failure, "") << c.name << " (pieces of " << piece << ")";
      } else {
        EXPECT_NE(got.failure.find(c.failure), std::string::npos)
            << c.name << " (pieces of " << piece << "): " << got.failure;
      }
      EXPECT_EQ(got.parts, c.parts) << c.name << " (pieces of " << piece << ")";
    }
  }
}

TEST(MultipartParser, OversizedHeadBlockAndTooManyParts) {
  form::MultipartLimits limits;
  // The header line below has 38 bytes before the 100 letters of the name, so it passes 64 while
  // the name is still being read.
  limits.max_head_bytes = 64;
  std::string big = "--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(100, 'n') +
                    "\"\r\n\r\nv\r\n--XyZ--";
  for (std::size_t piece : {0, 1, 16}) {
    EXPECT_NE(Parse(kB, big, piece, limits).failure.find("header block too large"),
              std::string::npos);
  }
  // A head that never ends is refused once it passes the limit, not held on to.
  std::string endless = "--XyZ\r\nX: " + std::string(1000, 'a');
  Recorder recorder;
  form::MultipartParser parser(kB, recorder, limits);
  // Feed itself must refuse; no blank line has ended the head and Finish is not called.
  EXPECT_FALSE(parser.Feed(endless));

  // Starts again from the defaults, so that the number of parts is the only limit changed.
  limits = {};
  limits.max_parts = 2;
  std::string three;
  for (int i = 0; i < 3; ++i)
    three += "--XyZ\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nv\r\n";
  three += "--XyZ--";
  EXPECT_NE(Parse(kB, three, 0, limits).failure.find("too many parts"), std::string::npos);
}

TEST(FormDataBoundary, Table) {
  EXPECT_EQ(form::FormDataBoundary("multipart/form-data; boundary=abc").value(), "abc");
  EXPECT_EQ(form::FormDataBoundary("multipart/form-data; boundary=\"a:b c\"").value(), "a:b c");
  EXPECT_EQ(form::FormDataBoundary("Multipart/Form-Data;Boundary=x").value(), "x");
  // RFC 2046 allows a boundary of at most 70 characters, so 71 is the shortest length that is too
  // long.
  for (std::string refused : std::vector<std::string>{
           "multipart/mixed; boundary=a", "multipart/form-data", "multipart/form-data; boundary=",
           "multipart/form-data; boundary=" + std::string(71, 'a'), "text/plain"}) {
    EXPECT_FALSE(form::FormDataBoundary(refused)) << refused;
  }
}

TEST(FormReader, SmallFilesInMemoryLargeOnesSpooledAndRemovedWithTheForm) {
  form::FormLimits limits;
  // At 16 bytes the 4-byte file stays in memory and the 1000-byte one goes to disk.
  limits.spool_threshold = 16;
  std::string large(1000, 'L');
  // A carriage return may be the start of a delimiter; with none following, it has to come through
  // as data.
  large[500] = '\r';
  std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"small\"; filename=\"s.txt\"\r\n\r\n"
      "tiny\r\n--B\r\nContent-Disposition: form-data; name=\"large\"; filename=\"l.bin\"\r\n"
      "Content-Type: application/x-thing\r\n\r\n" +
      large + "\r\n--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n--B--";
  // Declared outside the block so that the path can still be looked up once the form is gone.
  std::string spooled;
  {
    form::FormReader reader(limits);
    form::MultipartParser parser("B", reader);
    // Pieces of 10 are smaller than the threshold, so the large file passes 16 bytes only after
    // some of it has already arrived.
    for (std::size_t at = 0; at < body.size(); at += 10) {
      ASSERT_TRUE(parser.Feed(std::string_view(body).substr(at, 10)));
    }
    ASSERT_TRUE(parser.Finish());
    // The form ends with this block, along with the reader and the parser, and the spooled file
    // must go with it.
    form::Form submitted = reader.Take();
    EXPECT_EQ(submitted.Value("note"), "hello");

    const form::Upload* small = submitted.File("small");
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->InMemory());
    EXPECT_EQ(small->Bytes(), "tiny");
    // The part has no Content-Type header, so the upload falls back to this default.
    EXPECT_EQ(small->ContentType(), "application/octet-stream");

    const form::Upload* big = submitted.File("large");
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(big->InMemory());
    EXPECT_EQ(big->Size(), 1000u);
    EXPECT_EQ(big->Filename(), "l.bin");
    EXPECT_EQ(big->ContentType(), "application/x-thing");
    spooled = big->Path();
    struct stat st {};
    ASSERT_EQ(::stat(spooled.c_str(), &st), 0);
    // Masks out all but the permission bits: the owner may read and write, nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(big->ReadAll().value(), large);
  }
  struct stat st {};
  EXPECT_NE(::stat(spooled.c_str(), &st), 0) << "the spooled file outlived its form";
}

TEST(FormReader, FieldsPastTheirLimitFail) {
  form::FormLimits limits;
  // The value below has 16 bytes, twice the limit. The limit is given to the reader, not to the
  // parser, so the sink's error has to come out through Feed.
  limits.max_field_bytes = 8;
  form::FormReader reader(limits);
  form::MultipartParser parser("B", reader);
  auto fed = parser.Feed(
      "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n0123456789abcdef\r\n--B--");
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().message, "multipart: fields too large");
}

}  // namespace
