/*
 * Checks the richer answers of Res, namely redirects with a status, JSON, files and downloads, and
 * the text form of server-sent events. The response tests skip the router: Answer binds a Res to a
 * recorder, runs a handler on it and returns the recorder for inspection. The file tests add a
 * temporary ten-byte file, which makes ranges and lengths easy to check. FormatEvent is tested by
 * itself, since it only turns an event into text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "pkg/http/date.hpp"
#include "pkg/vorn/response.hpp"
#include "tests/vorn/fixture.hpp"

namespace {

using vorntest::MakeRequest;

struct Card {
  std::string Name;
  std::vector<std::string> Tags;
};

}  // namespace

VORN_TMPL_RECORD(Card, "notes.Card", Name, Tags)

namespace {

class ResAPI : public vorntest::Registries {};

// The handler takes its Res by value, and what it writes through the copy still reaches w. The
// default path "/a/b" matters to the redirect test, which resolves a relative target against it.
http::ResponseRecorder Answer(const std::function<void(vorn::Res)>& handler,
                              http::Request request = MakeRequest("POST", "/a/b")) {
  http::ResponseRecorder w;
  vorn::Res res;
  res.Construct(w, request);
  handler(res);
  return w;
}

TEST_F(ResAPI, RedirectWithAStatus) {
  for (int status : {301, 302, 303, 307, 308}) {
    // "/a/b" lies in "/a/", so ".." leads to "/" and the result is "/done?x=1" with its query
    // kept.
    auto w = Answer([&](vorn::Res res) { res.Redirect("../done?x=1", status); });
    EXPECT_EQ(w.Code(), status);
    EXPECT_EQ(w.SentHeader().Get("Location"), "/done?x=1");
  }
  auto plain = Answer([](vorn::Res res) { res.Redirect("/x"); });
  EXPECT_EQ(plain.Code(), 307);
}

TEST_F(ResAPI, JSONOfAValueAndOfARecord) {
  auto record = Answer([](vorn::Res res) { res.JSON(201, Card{"a<b", {"x"}}); });
  EXPECT_EQ(record.Code(), 201);
  EXPECT_EQ(record.SentHeader().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(record.Body(), R"({"Name":"a\u003cb","Tags":["x"]})");

  tmpl::Map map;
  // "ok" is inserted first but "card" is written first: map keys come out sorted, while record
  // fields keep the order in which they were listed. An empty vector becomes [] and not null.
  map.emplace("ok", true);
  map.emplace("card", tmpl::Value::FromRecordValue(Card{"c", {}}));
  auto value = Answer([&](vorn::Res res) { res.JSON(tmpl::Value(map)); });
  EXPECT_EQ(value.Code(), 200);
  EXPECT_EQ(value.Body(), R"({"card":{"Name":"c","Tags":[]},"ok":true})");

  // NaN has no JSON form, so the answer becomes a plain 500 and no part of the value is sent.
  auto unwritable = Answer([](vorn::Res res) { res.JSON(tmpl::Value(std::nan(""))); });
  EXPECT_EQ(unwritable.Code(), 500);
  EXPECT_EQ(unwritable.Body(), "Internal Server Error\n");
}

class ResFile : public ResAPI {
 protected:
  void SetUp() override {
    ResAPI::SetUp();
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vorn-res-file-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/report.txt";
    FILE* f = std::fopen(path_.c_str(), "w");
    std::fputs("0123456789", f);
    std::fclose(f);
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
    ResAPI::TearDown();
  }
  std::string dir_;
  std::string path_;
};

TEST_F(ResFile, WholeRangesAndConditionals) {
  auto whole = Answer([&](vorn::Res res) { res.File(path_); }, MakeRequest("GET", "/d"));
  EXPECT_EQ(whole.Code(), 200);
  EXPECT_EQ(whole.Body(), "0123456789");
  EXPECT_EQ(whole.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(whole.SentHeader().Get("Accept-Ranges"), "bytes");
  std::string etag(whole.SentHeader().Get("ETag"));
  ASSERT_FALSE(etag.empty());

  // Both ends of a range are inclusive and count from zero, so 2-4 is the three bytes "234" out of
  // 10. The next range starts at 20, past the end, and gives 416.
  auto range = Answer([&](vorn::Res res) { res.File(path_); },
                      MakeRequest("GET", "/d", {{"Range", "bytes=2-4"}}));
  EXPECT_EQ(range.Code(), 206);
  EXPECT_EQ(range.Body(), "234");
  EXPECT_EQ(range.SentHeader().Get("Content-Range"), "bytes 2-4/10");

  auto unsatisfiable = Answer([&](vorn::Res res) { res.File(path_); },
                              MakeRequest("GET", "/d", {{"Range", "bytes=20-"}}));
  EXPECT_EQ(unsatisfiable.Code(), 416);

  // Sends back the ETag of the first answer; as the file hasn't changed, the reply is a 304
  // without a body.
  auto cached = Answer([&](vorn::Res res) { res.File(path_); },
                       MakeRequest("GET", "/d", {{"If-None-Match", etag}}));
  EXPECT_EQ(cached.Code(), 304);
  EXPECT_EQ(cached.Body(), "");

  // If-Match names a tag the file doesn't have, so the precondition fails with 412.
  auto failed = Answer([&](vorn::Res res) { res.File(path_); },
                       MakeRequest("PUT", "/d", {{"If-Match", "\"other\""}}));
  EXPECT_EQ(failed.Code(), 412);
}

TEST_F(ResFile, MissingFilesAndDirectoriesAre404) {
  // The second path exists but is a directory, which must answer like a missing file.
  for (std::string path : {dir_ + "/none.txt", dir_}) {
    auto w = Answer([&](vorn::Res res) { res.File(path); }, MakeRequest("GET", "/d"));
    EXPECT_EQ(w.Code(), 404) << path;
  }
}

TEST_F(ResFile, AttachmentNamesTheDownload) {
  struct Case {
    std::string name;
    std::string disposition;
  };
  // A plain name needs just the quoted form. Otherwise the quoted form is a fallback with "_" for
  // each byte it can't hold, and filename* carries the exact name percent-encoded. "\xC3\xA9" is
  // one character of two bytes, hence two underscores. CR and LF are replaced as well, so a name
  // can't end the header line and begin another.
  const Case cases[] = {
      {"report.txt", "attachment; filename=\"report.txt\""},
      {"a \"b\".txt", "attachment; filename=\"a _b_.txt\"; filename*=UTF-8''a%20%22b%22.txt"},
      {"\xC3\xA9t\xC3\xA9.pdf",
       "attachment; filename=\"__t__.pdf\"; filename*=UTF-8''%C3%A9t%C3%A9.pdf"},
      {"x\r\nSet-Cookie: a=b",
       "attachment; filename=\"x__Set-Cookie: a=b\"; "
       "filename*=UTF-8''x%0D%0ASet-Cookie%3A%20a%3Db"},
  };
  for (const Case& c : cases) {
    auto w =
        Answer([&](vorn::Res res) { res.Attachment(path_, c.name); }, MakeRequest("GET", "/d"));
    EXPECT_EQ(w.SentHeader().Get("Content-Disposition"), c.disposition) << c.name;
    EXPECT_EQ(w.Body(), "0123456789");
  }
}

}  // namespace

#include "pkg/vorn/sse.hpp"

namespace {

TEST(FormatEvent, FieldsAndLines) {
  using namespace std::chrono_literals;
  struct Case {
    vorn::Event event;
    std::string text;
  };
  // A line break in data, be it \n, \r\n or \r, starts a new "data:" line, and empty data still
  // gets one. In event and id line breaks are removed instead, so "a\r\nretry: 1" stays one id and
  // can't add a retry field. The blank line at the end closes the event.
  const Case cases[] = {
      {{.data = "hello"}, "data: hello\n\n"},
      {{.event = "notes", .data = "{\"count\":2}", .id = "7", .retry = 1000ms},
       "event: notes\nid: 7\nretry: 1000\ndata: {\"count\":2}\n\n"},
      {{.data = "a\nb\r\nc\rd"}, "data: a\ndata: b\ndata: c\ndata: d\n\n"},
      {{.data = ""}, "data: \n\n"},
      {{.event = "x\ny", .data = "1", .id = "a\r\nretry: 1"},
       "event: xy\nid: aretry: 1\ndata: 1\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::FormatEvent(c.event), c.text) << c.text;
  }
}

}  // namespace
