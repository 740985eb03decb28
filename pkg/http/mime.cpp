/*
 * Maps a file name's extension to a media type through a sorted table fixed at compile time.
 * Extension cuts the suffix from a path, dot included, which is the form TypeByExtension looks up.
 * Both return views: the type points at static text, while the extension points into the caller's
 * path and lasts no longer than that.
 */
#include "pkg/http/mime.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "pkg/ascii/ascii.hpp"

namespace http {

namespace {

struct TypeEntry {
  // Must be lower case with its dot, since the lookup lowers only its argument.
  std::string_view extension;
  std::string_view type;
};

// Sorted by extension for a binary search.
constexpr std::array kTypes = {
    TypeEntry{".aac", "audio/aac"},
    TypeEntry{".apng", "image/apng"},
    TypeEntry{".avif", "image/avif"},
    TypeEntry{".bmp", "image/bmp"},
    TypeEntry{".css", "text/css; charset=utf-8"},
    TypeEntry{".csv", "text/csv; charset=utf-8"},
    TypeEntry{".eot", "application/vnd.ms-fontobject"},
    TypeEntry{".flac", "audio/flac"},
    TypeEntry{".gif", "image/gif"},
    TypeEntry{".gz", "application/gzip"},
    TypeEntry{".htm", "text/html; charset=utf-8"},
    TypeEntry{".html", "text/html; charset=utf-8"},
    TypeEntry{".ico", "image/x-icon"},
    TypeEntry{".jpeg", "image/jpeg"},
    TypeEntry{".jpg", "image/jpeg"},
    TypeEntry{".js", "text/javascript; charset=utf-8"},
    TypeEntry{".json", "application/json"},
    TypeEntry{".jsonld", "application/ld+json"},
    TypeEntry{".map", "application/json"},
    TypeEntry{".md", "text/markdown; charset=utf-8"},
    TypeEntry{".mjs", "text/javascript; charset=utf-8"},
    TypeEntry{".mp3", "audio/mpeg"},
    TypeEntry{".mp4", "video/mp4"},
    TypeEntry{".oga", "audio/ogg"},
    TypeEntry{".ogg", "audio/ogg"},
    TypeEntry{".ogv", "video/ogg"},
    TypeEntry{".otf", "font/otf"},
    TypeEntry{".pdf", "application/pdf"},
    TypeEntry{".png", "image/png"},
    TypeEntry{".svg", "image/svg+xml"},
    TypeEntry{".tar", "application/x-tar"},
    TypeEntry{".ttf", "font/ttf"},
    TypeEntry{".txt", "text/plain; charset=utf-8"},
    TypeEntry{".wasm", "application/wasm"},
    TypeEntry{".wav", "audio/wav"},
    TypeEntry{".weba", "audio/webm"},
    TypeEntry{".webm", "video/webm"},
    TypeEntry{".webmanifest", "application/manifest+json"},
    TypeEntry{".webp", "image/webp"},
    TypeEntry{".woff", "font/woff"},
    TypeEntry{".woff2", "font/woff2"},
    TypeEntry{".xml", "text/xml; charset=utf-8"},
    TypeEntry{".zip", "application/zip"},
};

// An entry added out of order stops the build here; otherwise the binary search could miss entries
// that are present.
static_assert(std::ranges::is_sorted(kTypes, {}, &TypeEntry::extension));

}  // namespace

std::string_view TypeByExtension(std::string_view extension) {
  // Skips the lowered copy for input too long to match: the longest entry, ".webmanifest", has 12
  // bytes. An entry of more than 16 would never be found.
  if (extension.size() > 16) return {};
  std::string lower = ascii::Lower(extension);
  auto it = std::ranges::lower_bound(kTypes, std::string_view(lower), {}, &TypeEntry::extension);
  // lower_bound gives the first entry not less than the key, so ".jpe" lands on ".jpeg" and must
  // still be compared.
  if (it == kTypes.end() || it->extension != lower) return {};
  return it->type;
}

std::string_view Extension(std::string_view path) {
  // Counts one above the index, since an unsigned i could not go below 0 to end the loop.
  // "dir/.profile" gives ".profile" and "name." gives ".".
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace http
