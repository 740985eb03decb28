// Request heads and chunked bodies read from bytes: what passes, what is refused and with
// which status.
#include "pkg/http/server_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using http::BodyFraming;
using http::ChunkedDecoder;

// Takes a complete head in one piece, empty line included. Finding that end in arriving bytes is
// tested apart, with FindHeadEnd.
http::HeadResult Parse(const std::string& head) {
  return http::ParseRequestHead(head);
}

// The name identifies a row in failure messages, as many heads differ by a single byte. The head
// is a std::string because one row holds a NUL: its explicit length of 30 keeps the bytes after
// the NUL, which a plain literal would lose.
struct RefusedHead {
  std::string name;
  std::string head;
  int status;
};

TEST(ParseRequestHead, RefusesMalformedHeadsWithTheirStatus) {
  // Malformed input gets 400, while input that is well formed but not supported gets its own
  // status: 501 for a transfer coding, 505 for the major version and 417 for an expectation.
  // "gzip, chunked" is 501 because its framing is clear but gzip is not decoded; gzip alone is 400
  // because without chunked at the end the length of the body cannot be known.
  const RefusedHead cases[] = {
      {"no Host in 1.1", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"two Host fields in 1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n", 400},
      {"Host with a blank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"Host with a slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
      {"length and chunked",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"chunked not last", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
       400},
      {"chunked twice",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       400},
      {"gzip alone", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"unknown coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: zstd\r\n\r\n", 501},
      {"unknown coding before chunked",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: bogus, chunked\r\n\r\n", 501},
      {"known coding under chunked",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"obs-fold", "GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\n  continued\r\n\r\n", 400},
      {"obs-fold with tab", "GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\n\tcontinued\r\n\r\n", 400},
      {"blank before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nHost: a\r\nbroken\r\n\r\n", 400},
      {"empty name", "GET / HTTP/1.1\r\nHost: a\r\n: v\r\n\r\n", 400},
      {"control byte in value", "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n", 400},
      {"bare CR", "GET / HTTP/1.1\r\nHost: a\rX: b\r\n\r\n", 400},
      {"NUL in target", std::string("GET /a\0b HTTP/1.1\r\nHost: a\r\n\r\n", 30), 400},
      {"authority-form", "CONNECT example.com:443 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"relative target", "GET a/b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"star for GET", "GET * HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"ftp absolute-form", "GET ftp://a/b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"absolute-form without host", "GET http:///b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"bad escape", "GET /a%zz HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"cut escape", "GET /a%4 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"target with a blank", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"two blanks", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"no version", "GET /\r\nHost: a\r\n\r\n", 400},
      {"lower-case version", "GET / http/1.1\r\nHost: a\r\n\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
      {"bad method", "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"signed length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: +3\r\n\r\n", 400},
      {"length list", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3, 3\r\n\r\n", 400},
      {"differing lengths",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"huge length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999\r\n\r\n",
       400},
      {"unknown expectation", "POST / HTTP/1.1\r\nHost: a\r\nExpect: 200-ok\r\n\r\n", 417},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.head);
    // EXPECT rather than ASSERT, so one accepted head does not hide the results of the rows after
    // it.
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error.status, c.status) << c.name << ": " << r.error.reason;
  }
}

TEST(ParseRequestHead, ReadsTargetForms) {
  struct Case {
    std::string head;
    std::string path, query, host, target;
  };
  // An absolute-form target overrides the Host field, so "other.example" wins over "h", and a
  // missing path becomes "/". The path keeps its escapes undecoded, as "/a%2Fb" shows, and the
  // target stays as it was sent. HTTP/1.0 may leave out Host, which gives an empty host.
  const Case cases[] = {
      {"GET /a%2Fb?x=1&y HTTP/1.1\r\nHost: h:8080\r\n\r\n", "/a%2Fb", "x=1&y", "h:8080",
       "/a%2Fb?x=1&y"},
      {"GET http://other.example/p/q?z HTTP/1.1\r\nHost: h\r\n\r\n", "/p/q", "z", "other.example",
       "http://other.example/p/q?z"},
      {"GET HTTPS://other.example HTTP/1.1\r\nHost: h\r\n\r\n", "/", "", "other.example",
       "HTTPS://other.example"},
      {"GET http://other.example?k HTTP/1.1\r\nHost: h\r\n\r\n", "/", "k", "other.example",
       "http://other.example?k"},
      {"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", "*", "", "h", "*"},
      {"GET / HTTP/1.0\r\n\r\n", "/", "", "", "/"},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.head);
    ASSERT_TRUE(r.ok) << c.head << ": " << r.error.reason;
    EXPECT_EQ(r.head.request.path, c.path) << c.head;
    EXPECT_EQ(r.head.request.raw_query, c.query) << c.head;
    EXPECT_EQ(r.head.request.host, c.host) << c.head;
    EXPECT_EQ(r.head.request.target, c.target) << c.head;
  }
}

TEST(ParseRequestHead, ReadsFieldsFramingAndConnection) {
  // This head puts several tolerated forms together: lines ending in a bare LF, a field name in
  // two spellings, blanks around a value, a repeated Content-Length with the same number, and an
  // expectation in mixed case.
  auto r = Parse(
      "POST /x HTTP/1.1\nHost: h\nX-Multi: 1\nx-multi:  2 \t\nContent-Length: 5\n"
      "Content-Length: 5\nExpect: 100-Continue\n\n");
  ASSERT_TRUE(r.ok) << r.error.reason;
  const auto& req = r.head.request;
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.version_major, 1);
  EXPECT_EQ(req.version_minor, 1);
  // Fields whose names differ only in case are collected under one name in order of arrival. The
  // ASSERT guards the index on the next line.
  ASSERT_EQ(req.header.Values("X-Multi").size(), 2u);
  EXPECT_EQ(req.header.Values("X-Multi")[1], "2");
  EXPECT_EQ(r.head.framing, BodyFraming::kLength);
  EXPECT_EQ(r.head.content_length, 5u);
  EXPECT_TRUE(r.head.expect_continue);
  EXPECT_TRUE(r.head.keep_alive);

  struct KeepAlive {
    std::string head;
    bool keep_alive;
  };
  // From HTTP/1.1 on, a connection stays open unless "close" appears among the Connection options;
  // in HTTP/1.0 it closes unless keep-alive is asked for. The last row closes in spite of
  // keep-alive, because Transfer-Encoding is not part of HTTP/1.0 and the framing of what follows
  // cannot be relied on.
  const KeepAlive cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: upgrade, close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.2\r\nHost: h\r\n\r\n", true},
      {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    auto parsed = Parse(c.head);
    ASSERT_TRUE(parsed.ok) << c.head;
    EXPECT_EQ(parsed.head.keep_alive, c.keep_alive) << c.head;
  }
  auto chunked = Parse("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n");
  ASSERT_TRUE(chunked.ok);
  EXPECT_EQ(chunked.head.framing, BodyFraming::kChunked);
  // A declared length of zero is reported as no body at all, so callers need not treat kLength
  // with 0 as a case of its own.
  auto zero = Parse("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(zero.ok);
  EXPECT_EQ(zero.head.framing, BodyFraming::kNone);
}

TEST(FindHeadEnd, FindsTheEmptyLineAcrossPieces) {
  std::string head = "GET / HTTP/1.1\r\nHost: h\r\n\r\nBODY";
  // Fed one byte more at a time, the end is found exactly once the empty line is complete.
  std::size_t from = 0;
  std::size_t found = std::string::npos;
  // The loop ends at the first hit, so the check inside sees the smallest prefix that was enough.
  // The same variable from is passed on each round while the prefix grows.
  for (std::size_t n = 1; n <= head.size() && found == std::string::npos; ++n) {
    found = http::FindHeadEnd(std::string_view(head).substr(0, n), from);
    if (found != std::string::npos) {
      // The head is 27 bytes and BODY adds 4, so the hit must come at n = 27: not earlier on half
      // an empty line, and not later.
      EXPECT_EQ(n, head.size() - 4);
    }
  }
  EXPECT_EQ(found, head.size() - 4);
  std::size_t lf_from = 0;
  // The result is the offset of the first byte after the head: 14 bytes of request line plus two
  // LF make 16, and the X is left out.
  EXPECT_EQ(http::FindHeadEnd("GET / HTTP/1.0\n\nX", lf_from), 16u);
}

struct ChunkCase {
  std::string name;
  std::string input;
  ChunkedDecoder::Status status;
  std::string body;
};

// Feeds the input the way a connection would, piece bytes at a time, and stops at the first status
// other than kMore. Decoded data gathers in body and the consumed bytes are summed in used. The
// piece size must not be zero, or the loop would not advance.
ChunkedDecoder::Status FeedInPieces(const std::string& input, std::size_t piece, std::string& body,
                                    std::size_t& used) {
  ChunkedDecoder decoder;
  std::string pending;
  used = 0;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    // The last piece may be shorter, as substr stops at the end of the input.
    pending += input.substr(at, piece);
    std::size_t consumed = 0;
    auto status = decoder.Feed(pending, body, consumed);
    used += consumed;
    // The decoder may leave bytes unconsumed, such as a line that is not complete yet. Only the
    // consumed ones are removed, so the rest stands in front of the next piece.
    pending.erase(0, consumed);
    if (status != ChunkedDecoder::Status::kMore) return status;
  }
  return ChunkedDecoder::Status::kMore;
}

TEST(ChunkedDecoder, DecodesWhateverThePiecesAndRefusesBadFraming) {
  using S = ChunkedDecoder::Status;
  // Sizes are hexadecimal and count data bytes without the line end, so "A" announces 10. Unlike a
  // request head, chunk framing refuses a bare LF in every place where a line may end. In "data
  // longer than size" the y stands where the CR should be. The size that is too large is 2 to the
  // power of 60, refused on its size line.
  const ChunkCase cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", S::kDone, "hello world"},
      {"hex sizes and extension", "A;name=val\r\n0123456789\r\n0\r\n\r\n", S::kDone, "0123456789"},
      {"upper-case hex", "B\r\nhello world\r\n0\r\n\r\n", S::kDone, "hello world"},
      {"trailers dropped", "1\r\nx\r\n0\r\nX-Sum: 1\r\nX-Two: 2\r\n\r\n", S::kDone, "x"},
      {"bare LF after a size", "1\nx\r\n0\r\n\r\n", S::kError, ""},
      {"bare LF after data", "1\r\nx\n0\r\n\r\n", S::kError, "x"},
      {"bare LF after the last size", "1\r\nx\r\n0\n\r\n", S::kError, "x"},
      {"bare LF after a trailer", "0\r\nX-Sum: 1\n\r\n", S::kError, ""},
      {"bare LF as the final line", "1\r\nx\r\n0\r\n\n", S::kError, "x"},
      {"bare LF everywhere", "1\nx\n0\n\n", S::kError, ""},
      {"CR without LF", "1\rx\r\n0\r\n\r\n", S::kError, ""},
      {"empty body", "0\r\n\r\n", S::kDone, ""},
      {"not hex", "zz\r\nx\r\n0\r\n\r\n", S::kError, ""},
      {"empty size", "\r\nx\r\n", S::kError, ""},
      {"data longer than size", "1\r\nxy\r\n0\r\n\r\n", S::kError, "x"},
      {"size too large", "1000000000000000\r\n", S::kError, ""},
      {"unfinished", "5\r\nhel", S::kMore, "hel"},
      {"trailer without colon", "0\r\nbroken\r\n\r\n", S::kError, ""},
  };
  for (const auto& c : cases) {
    // Single bytes split each CR LF pair, pieces of three cut lines and data at shifting places,
    // and the full size gives everything at once. The status must be the same for all three.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.input.size()}) {
      std::string body;
      std::size_t used = 0;
      auto status = FeedInPieces(c.input, piece, body, used);
      EXPECT_EQ(status, c.status) << c.name << " in pieces of " << piece;
      // For a refused body only the status is compared, not the data decoded before the error. An
      // unfinished one must still have delivered what arrived, such as "hel" of 5 bytes.
      if (c.status != S::kError) {
        EXPECT_EQ(body, c.body) << c.name;
      }
      if (status == S::kDone) {
        // A finished body has consumed its trailers and final empty line too; a byte left over
        // here would be read as the start of the next request.
        EXPECT_EQ(used, c.input.size()) << c.name;
      }
    }
  }
  // The decoder stops right after the body, leaving a pipelined request for the caller.
  ChunkedDecoder decoder;
  std::string body;
  std::size_t consumed = 0;
  std::string input = "3\r\nabc\r\n0\r\n\r\nGET / HTTP/1.1\r\n";
  // The body takes 13 bytes: 3 for the size line, 5 for the data with its line end, 3 for the last
  // size and 2 for the empty line. What follows must be left untouched.
  EXPECT_EQ(decoder.Feed(input, body, consumed), S::kDone);
  EXPECT_EQ(input.substr(consumed), "GET / HTTP/1.1\r\n");
}

}  // namespace
