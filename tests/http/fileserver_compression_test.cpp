// The file server's compressed answers: which files, for which Accept-Encoding, with which
// validators, and that the bytes decode to the file.
#include <brotli/decode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pkg/http/fileserver.hpp"
#include "pkg/http/recorder.hpp"

namespace {

namespace fs = std::filesystem;

// Decodes a whole gzip body in one call. Failure comes back as the text "<bad>", which equals no
// test file, so the caller's comparison fails without a separate error path.
std::string Gunzip(const std::string& in) {
  z_stream stream{};
  // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer
  // instead of its own wrapper.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<bad>";
  // 4 MiB is ample for the 4000-byte files that get compressed. With Z_FINISH the output must fit
  // in one go, or the status is not Z_STREAM_END and the result is "<bad>".
  std::string out(1 << 22, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : "<bad>";
}

std::string Unbrotli(const std::string& in) {
  std::string out(1 << 22, '\0');
  // In and out: the buffer's capacity before the call, the decoded length after it, which the
  // resize below relies on.
  size_t size = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return "<bad>";
  }
  out.resize(size);
  return out;
}

// Gives exactly n bytes of compressible CSS. Each line carries its own offset (the first says 0
// and is 29 bytes long, so the second says 29), and the last is cut wherever n falls. Equal n
// gives equal text, so tests can rebuild a file's content instead of storing it.
std::string Text(std::size_t n) {
  std::string s;
  while (s.size() < n)
    s += "body { color: red; } /* " + std::to_string(s.size()) + " */\n";
  s.resize(n);
  return s;
}

// Gives each test its own temporary directory and its own handler, so nothing a handler keeps from
// one test can answer another. Get runs a request straight through the handler into a recorder,
// without a socket, and FileText reads the same file from disk for comparison.
class FileServerCompression : public ::testing::Test {
 protected:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override {
    char tmpl[] = "/tmp/fileserver_compression_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The same compressible text goes under every name, the image and font names included, so
    // differences between these files' answers come from the name and not from the content.
    for (const char* name : {"a.css", "a.js", "a.html", "a.json", "a.svg", "a.txt", "a.png",
                             "a.woff2", "a.jpg", "notype"}) {
      Write(name, Text(4000));
    }
    Write("small.css", Text(100));
    Write("huge.css", Text(5 << 20));
    server_ = http::FileServer(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

  http::ResponseRecorder Get(const std::string& path, Headers headers = {},
                             const std::string& method = "GET") {
    http::Request req;
    req.method = method;
    req.target = req.path = path;
    for (auto& [name, value] : headers)
      req.header.Add(name, value);
    http::ResponseRecorder rec;
    server_(rec, req);
    return rec;
  }

  std::string FileText(const std::string& path) {
    // The leading slash has to go: joining a path with an absolute one would drop root_ and read
    // from the top of the file system.
    std::ifstream in(root_ / path.substr(1), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  http::Handler server_;
};

// The highest q wins and br beats gzip on a tie; identity counts too, so "gzip;q=0.4, identity"
// stays plain. Refusing identity without offering a coding still gets the plain file with 200.
// Vary is expected even on plain answers when another Accept-Encoding could have changed them, and
// is absent for files that are not compressed for any client.
TEST_F(FileServerCompression, TypesTimesAcceptEncoding) {
  struct Case {
    const char* path;
    const char* accept;  // nullptr: no header
    const char* coding;  // "" for identity
    bool varies;
  } cases[] = {
      {"/a.css", "gzip, deflate, br", "br", true},
      {"/a.css", "gzip", "gzip", true},
      {"/a.css", "br;q=0.2, gzip;q=0.9", "gzip", true},
      {"/a.css", "gzip;q=0.4, identity", "", true},
      {"/a.css", "identity;q=0", "", true},
      {"/a.css", "*", "br", true},
      {"/a.css", "*;q=0", "", true},
      {"/a.css", nullptr, "", true},
      {"/a.js", "gzip, br", "br", true},
      {"/a.html", "gzip", "gzip", true},
      {"/a.json", "br", "br", true},
      {"/a.svg", "br", "br", true},
      {"/a.txt", "gzip", "gzip", true},
      {"/notype", "br", "br", true},  // sniffed as text
      {"/a.png", "gzip, br", "", false},
      {"/a.jpg", "gzip, br", "", false},
      {"/a.woff2", "gzip, br", "", false},
      {"/small.css", "gzip, br", "", false},  // too small to gain
      {"/huge.css", "gzip, br", "", false},   // too large to hold in memory
  };
  for (const Case& c : cases) {
    Headers headers;
    if (c.accept) headers.emplace_back("Accept-Encoding", c.accept);
    http::ResponseRecorder rec = Get(c.path, headers);
    std::string label = std::string(c.path) + " " + (c.accept ? c.accept : "(none)");
    ASSERT_EQ(rec.Code(), 200) << label;
    const http::Header& h = rec.SentHeader();
    EXPECT_EQ(h.Get("Content-Encoding"), c.coding) << label;
    EXPECT_EQ(h.Get("Vary"), c.varies ? "Accept-Encoding" : "") << label;
    EXPECT_EQ(h.Get("Content-Length"), std::to_string(rec.Body().size())) << label;
    std::string file = FileText(c.path);
    std::string body = rec.Body();
    // Decodes by the coding the case expects, so a body sent in a different coding fails the
    // comparison with the file. The string_view makes this compare text rather than pointers.
    if (std::string_view(c.coding) == "br") body = Unbrotli(body);
    if (std::string_view(c.coding) == "gzip") body = Gunzip(body);
    EXPECT_EQ(body, file) << label;
    if (*c.coding != '\0') {
      EXPECT_LT(rec.Body().size(), file.size()) << label;
    }
  }
}

// Each coding is its own representation: its own ETag, and conditionals compare against it.
TEST_F(FileServerCompression, ETagsPerEncodingAndConditionals) {
  const Headers br = {{"Accept-Encoding", "br"}};
  const Headers gzip = {{"Accept-Encoding", "gzip"}};
  // Copied into strings because the recorder each tag comes from is gone at the end of the
  // statement.
  std::string plain(Get("/a.css").SentHeader().Get("ETag"));
  std::string as_br(Get("/a.css", br).SentHeader().Get("ETag"));
  std::string as_gzip(Get("/a.css", gzip).SentHeader().Get("ETag"));
  // The suffix goes inside the closing quote: a plain tag "abc" becomes "abc-br" or "abc-gz",
  // which keeps it a well-formed ETag.
  EXPECT_EQ(as_br, plain.substr(0, plain.size() - 1) + "-br\"");
  EXPECT_EQ(as_gzip, plain.substr(0, plain.size() - 1) + "-gz\"");

  http::ResponseRecorder same =
      Get("/a.css", {{"Accept-Encoding", "br"}, {"If-None-Match", as_br}});
  EXPECT_EQ(same.Code(), 304);
  EXPECT_EQ(same.SentHeader().Get("ETag"), as_br);
  EXPECT_EQ(same.SentHeader().Get("Vary"), "Accept-Encoding");
  EXPECT_EQ(same.Body(), "");
  // A tag of another coding is another representation: the answer is sent whole.
  http::ResponseRecorder other =
      Get("/a.css", {{"Accept-Encoding", "gzip"}, {"If-None-Match", as_br}});
  EXPECT_EQ(other.Code(), 200);
  EXPECT_EQ(other.SentHeader().Get("Content-Encoding"), "gzip");
  // Without Accept-Encoding the plain form is chosen, so the br tag does not match. The next
  // request is the reverse: it selects br, and the plain tag fails If-Match with 412.
  EXPECT_EQ(Get("/a.css", {{"If-None-Match", as_br}}).Code(), 200);
  EXPECT_EQ(Get("/a.css", {{"Accept-Encoding", "br"}, {"If-Match", plain}}, "GET").Code(), 412);

  http::ResponseRecorder head = Get("/a.css", br, "HEAD");
  EXPECT_EQ(head.Code(), 200);
  EXPECT_EQ(head.SentHeader().Get("Content-Encoding"), "br");
  // HEAD must announce the compressed length that GET would send, not the size of the file.
  EXPECT_EQ(head.SentHeader().Get("Content-Length"),
            std::to_string(Get("/a.css", br).Body().size()));
  EXPECT_EQ(head.Body(), "");
}

// Offsets count bytes of the file itself, so the partial answer carries the plain ETag. Range ends
// are inclusive: 0-9 is ten bytes.
TEST_F(FileServerCompression, RangesGoOutUncompressed) {
  http::ResponseRecorder rec =
      Get("/a.css", {{"Accept-Encoding", "gzip, br"}, {"Range", "bytes=0-9"}});
  EXPECT_EQ(rec.Code(), 206);
  EXPECT_EQ(rec.SentHeader().Get("Content-Encoding"), "");
  EXPECT_EQ(rec.SentHeader().Get("Vary"), "Accept-Encoding");
  EXPECT_EQ(rec.Body(), FileText("/a.css").substr(0, 10));
  EXPECT_EQ(rec.SentHeader().Get("ETag"), Get("/a.css").SentHeader().Get("ETag"));
  // An If-Range that no longer matches: the whole file, still as it is.
  http::ResponseRecorder whole =
      Get("/a.css", {{"Accept-Encoding", "br"}, {"Range", "bytes=0-9"}, {"If-Range", "\"old\""}});
  EXPECT_EQ(whole.Code(), 200);
  EXPECT_EQ(whole.SentHeader().Get("Content-Encoding"), "");
}

// The first requests give the server a chance to keep a compressed form; the later one must not
// get it back once the file has changed.
TEST_F(FileServerCompression, AChangedFileIsCompressedAnew) {
  const Headers br = {{"Accept-Encoding", "br"}};
  EXPECT_EQ(Unbrotli(Get("/a.css", br).Body()), Text(4000));
  std::string before(Get("/a.css", br).SentHeader().Get("ETag"));
  std::string changed = Text(3000) + "/* changed */";
  Write("a.css", changed);
  // Access time, then modification time, set to a fixed second far from the time of the first
  // write. This way the change shows even if both writes land within one clock tick.
  timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  utimensat(AT_FDCWD, (root_ / "a.css").c_str(), later, 0);
  http::ResponseRecorder rec = Get("/a.css", br);
  EXPECT_NE(rec.SentHeader().Get("ETag"), before);
  EXPECT_EQ(Unbrotli(rec.Body()), changed);
}

TEST_F(FileServerCompression, AHandlersOwnEncodingIsLeftAlone) {
  http::Request req;
  req.method = "GET";
  req.target = req.path = "/a.css";
  req.header.Add("Accept-Encoding", "br");
  http::ResponseRecorder rec;
  // The header is set on the recorder before the handler runs, as a wrapping handler would do. The
  // file here is plain text, so getting its bytes back unchanged shows that nothing was compressed
  // on top.
  rec.header().Set("Content-Encoding", "gzip");  // a precompressed file served by hand
  server_(rec, req);
  EXPECT_EQ(rec.SentHeader().Get("Content-Encoding"), "gzip");
  EXPECT_EQ(rec.Body(), FileText("/a.css"));
}

}  // namespace
