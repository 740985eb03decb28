/*
 * Runs handlers through registered routes and checks what they can read from a request: method,
 * headers, query, raw body, forms and JSON. In each test a handler copies what it read into a
 * local captured by reference. Serve then pushes a built request through the route, so the local
 * and the returned response can be checked afterwards. Body limits come from three places, a route
 * option, a global setting and the handler itself, and a body past the limit answers 413 whatever
 * the handler does with the error.
 */
#include <gtest/gtest.h>

#include <string>

#include "pkg/vorn/request.hpp"
#include "tests/vorn/fixture.hpp"

namespace {

using vorntest::MakeRequest;

struct Note {
  std::string Title;
  std::int64_t Stars = 0;
};

}  // namespace

// The name "notes.Note" given here, not the C++ type name, is what a JSON type error shows, as
// JSONValueAndRecord checks.
VORN_TMPL_RECORD(Note, "notes.Note", Title, Stars)

namespace {

// Two tests register "POST /r" with different handlers and limits, so neither may see the routes
// of the other; the tests rely on the base class for that, as they never reset the router
// themselves.
class ReqAPI : public vorntest::Registries {};

TEST_F(ReqAPI, MethodHeadersAndQuery) {
  std::string seen;
  vorn::Route("/q", [&](vorn::Req& req, vorn::Res) {
    seen = std::string(req.Method()) + "|" + std::string(req.Header("x-tag")) + "|";
    // Header names match without regard to case: "X-TAG" finds both "X-Tag" and "x-tag", in the
    // order sent, while Header above gives just the first, "one".
    for (auto v : req.Headers("X-TAG"))
      seen += std::string(v) + ",";
    seen += "|" + std::string(req.Query("q")) + "|";
    for (auto v : req.QueryAll("t"))
      seen += "[" + std::string(v) + "]";
    seen += "|" + std::string(req.Query("missing"));
  });
  // In the query "+" becomes a space and "%21" becomes "!". Of the four t pairs, the empty one is
  // kept as "[]", but "%zz" is no valid escape and its pair is dropped without failing the others,
  // which leaves "[1][][3]".
  Serve(MakeRequest("PUT", "/q?q=a+b%21&t=1&t=&t=%zz&t=3", {{"X-Tag", "one"}, {"x-tag", "two"}}));
  EXPECT_EQ(seen, "PUT|one|one,two,|a b!|[1][][3]|");
}

TEST_F(ReqAPI, BodyWithinTheLimitAndPastIt) {
  std::string seen;
  bool too_large = false;
  auto handler = [&](vorn::Req& req, vorn::Res) {
    auto body = req.Body();
    seen = body ? std::string(*body) : "failed: " + body.error().message;
    too_large = req.BodyTooLarge();
  };
  // The limit is inclusive: the four bytes of "abcd" pass and the five of "abcde" fail. The other
  // route sets no limit of its own and so shows the default.
  vorn::Route("POST /small", handler, {.body_limit = 4});
  vorn::Route("POST /default", handler);

  auto fits = Serve(MakeRequest("POST", "/small", {}, "abcd"));
  EXPECT_EQ(seen, "abcd");
  EXPECT_EQ(fits.Code(), 200);

  // The handler writes nothing here, yet the response is a 413 that also closes the connection.
  auto over = Serve(MakeRequest("POST", "/small", {}, "abcde"));
  EXPECT_EQ(seen, "failed: http: request body too large");
  EXPECT_TRUE(too_large);
  EXPECT_EQ(over.Code(), 413);
  EXPECT_EQ(over.SentHeader().Get("Connection"), "close");

  // A declared length past the limit fails before any byte is read.
  Serve(MakeRequest("POST", "/small", {{"Content-Length", "99"}}, std::string(99, 'a')));
  EXPECT_EQ(seen, "failed: http: request body too large");

  // 1 << 20 is 1048576 bytes, exactly the default limit, so this body is read whole and one more
  // byte gives 413.
  std::string mebibyte(1 << 20, 'x');
  Serve(MakeRequest("POST", "/default", {}, mebibyte));
  EXPECT_EQ(seen.size(), mebibyte.size());
  auto past_default = Serve(MakeRequest("POST", "/default", {}, mebibyte + "y"));
  EXPECT_EQ(past_default.Code(), 413);
}

TEST_F(ReqAPI, GlobalLimitAndAHandlerThatRaisesIt) {
  vorn::SetBodyLimit(2);
  std::string seen;
  vorn::Route("POST /a",
              [&](vorn::Req& req, vorn::Res) { seen = req.Body() ? "read" : "refused"; });
  vorn::Route("POST /b", [&](vorn::Req& req, vorn::Res) {
    // The handler's own limit replaces the global 2, but it has to be set before Body reads: the
    // three bytes of "abc" are refused on /a and read on /b.
    req.SetBodyLimit(10);
    seen = req.Body() ? "read" : "refused";
  });
  Serve(MakeRequest("POST", "/a", {}, "abc"));
  EXPECT_EQ(seen, "refused");
  Serve(MakeRequest("POST", "/b", {}, "abc"));
  EXPECT_EQ(seen, "read");
}

TEST_F(ReqAPI, URLEncodedForm) {
  std::string seen;
  vorn::Route("POST /f", [&](vorn::Req& req, vorn::Res) {
    auto submitted = req.Form();
    if (!submitted) {
      seen = "failed: " + submitted.error().message;
      return;
    }
    // FormValue is called after Form has consumed the body, so both must work from the same parsed
    // form.
    seen = std::string(req.FormValue("title")) + "|" + std::string((*submitted)->Value("body"));
    for (auto v : (*submitted)->fields.All("tag"))
      seen += "|" + std::string(v);
  });
  Serve(MakeRequest("POST", "/f", {{"Content-Type", "application/x-www-form-urlencoded"}},
                    "title=Hello+there&body=a%26b&tag=x&tag=y"));
  EXPECT_EQ(seen, "Hello there|a&b|x|y");

  Serve(MakeRequest("POST", "/f", {{"Content-Type", "text/plain"}}, "title=x"));
  EXPECT_EQ(seen, "failed: form: unsupported Content-Type \"text/plain\"");

  // With neither a body nor a Content-Type, Form succeeds with an empty form, so what remains is
  // the separator between two empty values. A type it can't parse, as above, is an error instead.
  Serve(MakeRequest("POST", "/f"));
  EXPECT_EQ(seen, "|");
}

TEST_F(ReqAPI, MultipartFormWithAFile) {
  std::string seen;
  vorn::Route("POST /up", [&](vorn::Req& req, vorn::Res) {
    auto submitted = req.Form();
    if (!submitted) {
      seen = "failed: " + submitted.error().message;
      return;
    }
    // File gives null when no upload has that field name, so the pointer is tested before use.
    const form::Upload* file = (*submitted)->File("doc");
    seen = std::string((*submitted)->Value("title")) + "|" +
           (file ? file->Filename() + ":" + file->ContentType() + ":" + std::to_string(file->Size())
                 : "no file");
  });
  std::string body =
      "--b0\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nT\r\n"
      "--b0\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"r.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n0123456789\r\n--b0--\r\n";
  // The boundary is quoted here and bare in the next request; both forms must give the same
  // delimiter, "--b0".
  Serve(
      MakeRequest("POST", "/up", {{"Content-Type", "multipart/form-data; boundary=\"b0\""}}, body));
  EXPECT_EQ(seen, "T|r.txt:text/plain:10");

  // The closing "--b0--\r\n" is 8 bytes long, so the cut removes exactly that delimiter and leaves
  // both parts complete. The form must still fail, since a body without its end may have been
  // truncated.
  Serve(MakeRequest("POST", "/up", {{"Content-Type", "multipart/form-data; boundary=b0"}},
                    body.substr(0, body.size() - 8)));
  EXPECT_EQ(seen, "failed: multipart: body ended before the final boundary");

  Serve(MakeRequest("POST", "/up", {{"Content-Type", "multipart/form-data"}}, body));
  EXPECT_EQ(seen, "failed: multipart: no boundary");
}

TEST_F(ReqAPI, JSONValueAndRecord) {
  std::string seen;
  vorn::Route("POST /v", [&](vorn::Req& req, vorn::Res) {
    auto doc = req.JSON();
    // The lookup result is used unchecked, which holds because the one body sent here that parses
    // has a "Title" key.
    seen = doc ? doc->AsMap().find("Title")->second.AsString() : doc.error().message;
  });
  vorn::Route("POST /r", [&](vorn::Req& req, vorn::Res res) {
    Note note;
    auto read = req.JSON(note);
    if (!read) return res.BadRequest(read.error());
    seen = note.Title + "/" + std::to_string(note.Stars);
  });
  Serve(MakeRequest("POST", "/v", {}, R"({"Title": "x"})"));
  EXPECT_EQ(seen, "x");
  // Byte positions count from zero: the comma is byte 13 and the "}" that follows it is byte 14.
  Serve(MakeRequest("POST", "/v", {}, R"({"Title": "x",})"));
  EXPECT_EQ(seen,
            "invalid JSON at byte 14: invalid character '}' looking for beginning of object key "
            "string");

  // A key the record doesn't have, "Other", is skipped and not treated as an error.
  Serve(MakeRequest("POST", "/r", {}, R"({"Title": "a", "Stars": 3, "Other": []})"));
  EXPECT_EQ(seen, "a/3");
  // The text is 25 bytes long, so an error at byte 25 points just past its end.
  auto bad = Serve(MakeRequest("POST", "/r", {}, R"({"Title": "a", "Stars": 3)"));
  EXPECT_EQ(bad.Code(), 400);
  EXPECT_EQ(bad.Body(), "invalid JSON at byte 25: unexpected end of JSON input\n");
  EXPECT_EQ(bad.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  auto mistyped = Serve(MakeRequest("POST", "/r", {}, R"({"Stars": "many"})"));
  EXPECT_EQ(mistyped.Code(), 400);
  EXPECT_NE(mistyped.Body().find("notes.Note.Stars"), std::string::npos) << mistyped.Body();
}

TEST_F(ReqAPI, BadRequestLeavesA413Alone) {
  vorn::Route("POST /r",
              [&](vorn::Req& req, vorn::Res res) {
                // The read fails on the limit of 2, so BadRequest runs after the 413 is already
                // decided; neither its status nor its message may replace that answer.
                Note note;
                if (auto read = req.JSON(note); !read) return res.BadRequest(read.error());
              },
              {.body_limit = 2});
  auto w = Serve(MakeRequest("POST", "/r", {}, "{\"Title\": \"long\"}"));
  EXPECT_EQ(w.Code(), 413);
  EXPECT_EQ(w.Body(), "413 Request Entity Too Large\n");
}

}  // namespace
