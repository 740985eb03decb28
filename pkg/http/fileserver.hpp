#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/http/cache_policy.hpp"
#include "pkg/http/handler.hpp"

namespace http {

// Serves the files below dir. The request path (after any StripPrefix) is unescaped, cleaned
// as an absolute path and looked up below dir; nothing outside dir is ever opened, also not
// through a symbolic link. Directories are redirected to their "/" form and serve their
// index.html (there are no listings); ".../index.html" redirects to "./". A path with an
// element that begins with "." (".env", ".git/config", "%2egit") is 404, except a first element
// ".well-known" (RFC 8615); elements below it are held to the same rule. Answers carry a
// Content-Type (by extension, else sniffed), Last-Modified, an ETag from size and
// modification time and Accept-Ranges; conditional requests get 304 or 412, Range requests
// 206 (multipart/byteranges for several ranges) or 416. The body goes out with
// ResponseWriter::WriteFile, so files are never read into memory whole. The directory is kept
// open between requests; when dir comes to name another directory (replaced or renamed) or
// none, that is seen within a second (see HeldDirectory).
// Files answer with the Cache-Control that cache gives for their path below dir ("no-cache"
// without one, or for paths it does not name); a Cache-Control set before is kept.
Handler FileServer(std::string dir, std::shared_ptr<const CachePolicy> cache = nullptr);

// Answers with the regular file at path (a path of the process, not of a request) as
// FileServer answers a file: validators, conditional requests, ranges, the body sent from the
// file. A missing file or anything but a regular file is 404, an unreadable one 403.
void ServeFileAt(ResponseWriter& w, const Request& req, const std::string& path);

// Runs h with the prefix removed from the request path; a path without the prefix is 404.
Handler StripPrefix(std::string prefix, Handler h);

// The file a request path names, relative to the served directory: "/css/a.css" →
// "css/a.css", "/" → "" (the directory itself), "/../%2e%2e/x" → "x". Nothing when the path
// cannot name a file (an invalid escape or a NUL byte). The result never starts with "/" and
// has no "." or ".." element.
std::optional<std::string> StaticRelativePath(std::string_view escaped_path);

}  // namespace http
