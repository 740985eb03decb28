#include "pkg/http/fileserver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>

#include "pkg/http/byte_range.hpp"
#include "pkg/http/compress.hpp"
#include "pkg/http/compressed_cache.hpp"
#include "pkg/http/conditional.hpp"
#include "pkg/http/content_coding.hpp"
#include "pkg/http/date.hpp"
#include "pkg/http/error_reply.hpp"
#include "pkg/http/mime.hpp"
#include "pkg/http/open_beneath.hpp"
#include "pkg/http/path.hpp"
#include "pkg/http/sniff.hpp"

namespace http {

namespace {

constexpr std::string_view kIndexPage = "/index.html";
// Text files of this size and up go out compressed when the client accepts it: below it the
// coding's own framing eats most of the gain.
constexpr std::uint64_t kMinCompressedFile = 512;
// Larger files go out as they are: compressing them would hold them in memory whole.
constexpr std::uint64_t kMaxCompressedFile = 4 << 20;
// The compressed forms a file server keeps, in all.
constexpr std::size_t kCompressedCacheBytes = 32 << 20;
// The one directory whose name begins with "." that is served: RFC 8615's site metadata.
constexpr std::string_view kWellKnown = ".well-known";

// Redirects relative to the request, so that it still works behind StripPrefix.
void LocalRedirect(ResponseWriter& w, const Request& req, std::string location) {
  if (!req.raw_query.empty()) location += "?" + req.raw_query;
  w.header().Set("Location", location);
  w.WriteHeader(301);
}

// The last element of a path, trailing slashes ignored; "" → ".", "///" → "/".
std::string_view BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether a cleaned relative path has an element that begins with "." (".env", ".git/config"),
// apart from a first element ".well-known". Such files are kept secret: editors, version
// control and deployment tools leave them beside the files meant to be served.
bool NamesHiddenFile(std::string_view rel) {
  if (rel == kWellKnown) return false;
  if (rel.starts_with(kWellKnown) && rel[kWellKnown.size()] == '/') {
    rel.remove_prefix(kWellKnown.size() + 1);
  }
  for (size_t start = 0; start < rel.size();) {
    if (rel[start] == '.') return true;
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// An open failure as the answer a client gets.
void ReplyOpenError(ResponseWriter& w, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:  // a symbolic link where none may be followed
    case EXDEV:  // a path that would leave the directory
    case ENAMETOOLONG:
      NotFound(w);
      return;
    case EACCES:
    case EPERM:
      Error(w, "403 Forbidden", 403);
      return;
    default:
      Error(w, "500 Internal Server Error", 500);
  }
}

void AppendHex(std::string& out, std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  int n = 0;
  do {
    digits[n++] = kHex[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0)
    out.push_back(digits[--n]);
}

// "\"<modification time in ns, hex>-<size, hex>\"".
std::string MakeETag(const struct stat& st) {
  auto mtime_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ULL +
                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  std::string etag;
  etag.reserve(36);
  etag.push_back('"');
  AppendHex(etag, mtime_ns);
  etag.push_back('-');
  AppendHex(etag, static_cast<std::uint64_t>(st.st_size));
  etag.push_back('"');
  return etag;
}

std::string MultipartBoundary() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  for (int i = 0; i < 60; ++i)
    boundary += kHex[random() % 16];
  return boundary;
}

std::string ContentTypeOf(std::string_view name, int fd, std::uint64_t size) {
  std::string_view by_extension = TypeByExtension(Extension(name));
  if (!by_extension.empty()) return std::string(by_extension);
  char head[kSniffLength];
  size_t want = size < kSniffLength ? static_cast<size_t>(size) : kSniffLength;
  ssize_t got = want == 0 ? 0 : ::pread(fd, head, want, 0);
  return std::string(DetectContentType(std::string_view(head, got > 0 ? got : 0)));
}

void WriteNotModified(ResponseWriter& w) {
  Header& h = w.header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  // With an ETag present, Last-Modified adds nothing for a cache.
  if (h.Has("ETag")) h.Del("Last-Modified");
  w.WriteHeader(304);
}

// Validators do not describe an error body.
void DropValidators(ResponseWriter& w) {
  w.header().Del("ETag");
  w.header().Del("Last-Modified");
  w.header().Del("Cache-Control");
  w.header().Del("Content-Encoding");
}

// The Last-Modified text of a modification time. The last one is kept per thread: the same
// few files are asked for again and again.
const std::string& LastModifiedText(std::time_t mtime) {
  thread_local std::time_t cached_time = -1;
  thread_local std::string cached;
  if (mtime != cached_time || cached.empty()) {
    cached = FormatHTTPDate(mtime);
    cached_time = mtime;
  }
  return cached;
}

// Serves an open regular file: validators, preconditions, type, ranges, body.
// Whether the file goes out compressed, and how: text of a compressible type within the size
// limits, asked for without a Range. Such answers vary by Accept-Encoding, also when the
// identity goes out.
ContentCoding ChooseCoding(ResponseWriter& w, const Request& req, std::string_view type,
                           std::uint64_t size) {
  if (!IsCompressibleType(type) || size < kMinCompressedFile || size > kMaxCompressedFile) {
    return ContentCoding::kIdentity;
  }
  Header& h = w.header();
  std::string_view vary = h.Get("Vary");
  if (vary.empty()) {
    h.Set("Vary", "Accept-Encoding");
  } else if (vary.find("Accept-Encoding") == std::string_view::npos) {
    h.Set("Vary", std::string(vary) + ", Accept-Encoding");
  }
  if (req.header.Has("Range") || h.Has("Content-Encoding")) return ContentCoding::kIdentity;
  std::string accept;
  for (std::string_view value : req.header.Values("Accept-Encoding")) {
    if (!accept.empty()) accept += ',';
    accept += value;
  }
  return ChooseContentCoding(accept);
}

// "\"x\"" → "\"x-br\"": each coding is a representation of its own, with a tag of its own.
std::string CodedETag(const std::string& etag, ContentCoding coding) {
  std::string suffix = coding == ContentCoding::kBrotli ? "-br" : "-gz";
  return etag.substr(0, etag.size() - 1) + suffix + "\"";
}

// The file in the coding, from the cache or compressed now and kept. Null when the file could
// not be read whole as it was when the answer began, or the library failed.
CompressedCache::Bytes CompressedFile(OpenFile& file, const struct stat& st,
                                      const std::string& etag, ContentCoding coding,
                                      CompressedCache& compressed) {
  CompressedCache::Key key{st.st_dev, st.st_ino, etag, coding};
  if (auto kept = compressed.Find(key)) return kept;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pread(file.fd(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) return nullptr;
    done += static_cast<std::size_t>(n);
  }
  if (file.Changed()) return nullptr;
  auto coded = Compress(coding, bytes);
  if (!coded) return nullptr;
  auto kept = std::make_shared<const std::string>(std::move(*coded));
  compressed.Put(key, kept);
  return kept;
}

void ServeContent(ResponseWriter& w, const Request& req, std::string_view name,
                  std::shared_ptr<OpenFile> file, const struct stat& st, const CachePolicy& cache,
                  CompressedCache* compressed) {
  auto size = static_cast<std::uint64_t>(st.st_size);
  file->ExpectUnchanged(st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  Header& h = w.header();
  std::string type = h.Has("Content-Type") ? std::string(h.Get("Content-Type"))
                                           : ContentTypeOf(name, file->fd(), size);
  const std::string identity_etag = MakeETag(st);
  ContentCoding coding =
      compressed != nullptr ? ChooseCoding(w, req, type, size) : ContentCoding::kIdentity;
  std::string etag =
      coding == ContentCoding::kIdentity ? identity_etag : CodedETag(identity_etag, coding);
  h.Set("ETag", etag);
  if (!h.Has("Cache-Control")) h.Set("Cache-Control", cache.For(name));
  Validators validators{etag, std::nullopt};
  // A modification time of exactly the epoch says the time is unknown (archives and build
  // tools set it so): it makes no Last-Modified and answers no date condition.
  if (st.st_mtim.tv_sec != 0 || st.st_mtim.tv_nsec != 0) {
    h.Set("Last-Modified", LastModifiedText(st.st_mtim.tv_sec));
    validators.modified = st.st_mtim.tv_sec;
  }

  switch (CheckPreconditions(req, validators)) {
    case Precondition::kNotModified:
      WriteNotModified(w);
      return;
    case Precondition::kFailed:
      w.WriteHeader(412);
      return;
    case Precondition::kProceed:
      break;
  }

  h.Set("Content-Type", type);
  bool head = req.method == "HEAD";

  if (coding != ContentCoding::kIdentity) {
    if (auto coded = CompressedFile(*file, st, identity_etag, coding, *compressed)) {
      h.Set("Content-Encoding", CodingToken(coding));
      h.Set("Content-Length", std::to_string(coded->size()));
      w.WriteHeader(200);
      if (!head) w.Write(*coded);
      return;
    }
    // Not to be had compressed: the file as it is, with its own tag.
    h.Set("ETag", identity_etag);
  }

  RangeRequest ranges;
  std::string_view range_header = req.header.Get("Range");
  if (!range_header.empty() && RangeAllowedByIfRange(req, validators)) {
    ranges = ParseRange(range_header, size);
  }

  if (ranges.outcome == RangeRequest::Outcome::kUnsatisfiable) {
    DropValidators(w);
    h.Set("Content-Range", "bytes */" + std::to_string(size));
    Error(w, "invalid range: failed to overlap", 416);
    return;
  }
  h.Set("Accept-Ranges", "bytes");
  if (ranges.outcome == RangeRequest::Outcome::kRanges && ranges.ranges.size() == 1) {
    const ByteRange& r = ranges.ranges.front();
    h.Set("Content-Range", r.ContentRange(size));
    h.Set("Content-Length", std::to_string(r.length));
    w.WriteHeader(206);
    if (!head) w.WriteFile(file, r.start, r.length);
    return;
  }
  if (ranges.outcome == RangeRequest::Outcome::kRanges) {
    // Several ranges: one multipart/byteranges body, its part heads written around file
    // segments, so the ranges' bytes are read from the file as they are sent.
    std::string boundary = MultipartBoundary();
    MultipartFraming framing = FrameMultipart(ranges.ranges, size, type, boundary);
    if (!MultipartLargerThanWhole(framing, size)) {
      h.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
      h.Set("Content-Length", std::to_string(framing.length));
      w.WriteHeader(206);
      if (head) return;
      for (size_t i = 0; i < ranges.ranges.size(); ++i) {
        w.Write(framing.heads[i]);
        w.WriteFile(file, ranges.ranges[i].start, ranges.ranges[i].length);
      }
      w.Write(framing.closing);
      return;
    }
  }
  h.Set("Content-Length", std::to_string(size));
  w.WriteHeader(200);
  if (!head && size > 0) w.WriteFile(file, 0, size);
}

// What one FileServer keeps between requests.
struct Served {
  Served(std::string path, std::shared_ptr<const CachePolicy> policy)
      : dir(std::move(path)), cache(std::move(policy)) {}
  HeldDirectory dir;
  std::shared_ptr<const CachePolicy> cache;
  CompressedCache compressed{kCompressedCacheBytes};
};

void ServeFile(ResponseWriter& w, const Request& req, Served& served) {
  HeldDirectory& dir = served.dir;
  auto unescaped = PathUnescape(req.path);
  if (!unescaped) {
    Error(w, "400 Bad Request", 400);
    return;
  }
  std::string url;
  if (!unescaped->starts_with('/')) url.push_back('/');
  url.append(*unescaped);

  auto rel = StaticRelativePath(req.path);
  if (!rel || NamesHiddenFile(*rel)) {
    NotFound(w);
    return;
  }
  if (url.ends_with(kIndexPage)) {
    LocalRedirect(w, req, "./");
    return;
  }
  int fd = dir.Open(*rel);
  if (fd < 0) {
    ReplyOpenError(w, -fd);
    return;
  }
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ReplyOpenError(w, errno);
    return;
  }

  // The canonical form: a directory ends in "/", a file does not.
  if (S_ISDIR(st.st_mode)) {
    if (!url.ends_with('/')) {
      LocalRedirect(w, req, PathEscape(BaseName(url)) + "/");
      return;
    }
    std::string index =
        rel->empty() ? std::string(kIndexPage.substr(1)) : *rel + std::string(kIndexPage);
    fd = dir.Open(index);
    if (fd < 0) {
      ReplyOpenError(w, -fd);
      return;
    }
    file = std::make_shared<OpenFile>(fd);
    if (::fstat(fd, &st) != 0) {
      ReplyOpenError(w, errno);
      return;
    }
    rel = std::move(index);
  } else if (url.ends_with('/')) {
    std::string_view base = BaseName(url);
    if (base == "/" || base == ".") {
      Error(w, "http: attempting to traverse a non-directory", 500);
      return;
    }
    LocalRedirect(w, req, "../" + PathEscape(base));
    return;
  }
  // Only regular files are served: no listings, and no FIFOs or devices that could block
  // or never end.
  if (!S_ISREG(st.st_mode)) {
    NotFound(w);
    return;
  }
  ServeContent(w, req, *rel, std::move(file), st, *served.cache, &served.compressed);
}

}  // namespace

std::optional<std::string> StaticRelativePath(std::string_view escaped_path) {
  auto unescaped = PathUnescape(escaped_path);
  if (!unescaped || unescaped->find('\0') != std::string::npos) return std::nullopt;
  std::string cleaned = CleanRootedPath("/" + *unescaped);
  return cleaned.substr(1);
}

Handler FileServer(std::string dir, std::shared_ptr<const CachePolicy> cache) {
  if (!cache) cache = std::make_shared<const CachePolicy>();
  auto served = std::make_shared<Served>(std::move(dir), std::move(cache));
  return
      [served = std::move(served)](ResponseWriter& w, Request& req) { ServeFile(w, req, *served); };
}

void ServeFileAt(ResponseWriter& w, const Request& req, const std::string& path) {
  // Non-blocking, so that a FIFO at path cannot hold the thread; only regular files go on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ReplyOpenError(w, errno);
    return;
  }
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ReplyOpenError(w, errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    NotFound(w);
    return;
  }
  // A download goes out as it is: no compressed forms are kept for files outside a served
  // directory.
  static const CachePolicy kNoRules;
  ServeContent(w, req, path, std::move(file), st, kNoRules, nullptr);
}

Handler StripPrefix(std::string prefix, Handler h) {
  if (prefix.empty()) return h;
  return [prefix = std::move(prefix), h = std::move(h)](ResponseWriter& w, Request& req) {
    if (!req.path.starts_with(prefix)) {
      NotFound(w);
      return;
    }
    // The inner handler sees the shorter path; the caller gets its request back as it was,
    // also when the handler throws. Cheaper than a copy of the whole request.
    struct Restore {
      Request& req;
      std::string path;
      ~Restore() { req.path = std::move(path); }
    } restore{req, req.path};
    req.path.erase(0, prefix.size());
    h(w, req);
  };
}

}  // namespace http
