/*
 * Answers a request with a Location header and, for a GET, a short HTML link. Redirect resolves a
 * relative url against the request's path, escapes the result and then writes headers, status and
 * body in that order.
 */
#include "pkg/http/redirect.hpp"

#include <string>

#include "pkg/ascii/ascii.hpp"
#include "pkg/http/path.hpp"
#include "pkg/http/status.hpp"

namespace http {

namespace {

// "http:", "mailto:" and the like: a scheme before any "/", "?" or "#".
bool HasScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (ascii::IsLetter(c)) continue;
    // A scheme must start with a letter, so "/a:b" and "1a:" have none.
    if (i == 0) return false;
    if (ascii::IsDigit(c) || c == '+' || c == '-' || c == '.') continue;
    return c == ':';
  }
  return false;
}

std::string ResolveAgainst(std::string_view request_path, std::string_view url) {
  std::string resolved;
  if (url.empty() || url[0] != '/') {
    std::string_view old_path = request_path.empty() ? "/" : request_path;
    // Keeps the request's directory: for "/a/b" and "../c/?x=1" the text becomes "/a/../c/?x=1",
    // and the result is "/c/?x=1".
    resolved = std::string(old_path.substr(0, old_path.rfind('/') + 1));
  }
  resolved += url;
  // The query is set aside first, so that dots and slashes in it are not cleaned as path segments.
  std::string query;
  if (size_t mark = resolved.find('?'); mark != std::string::npos) {
    query = resolved.substr(mark);
    resolved.resize(mark);
  }
  // Remembered because CleanRootedPath drops the trailing slash.
  bool trailing = resolved.ends_with('/');
  resolved = CleanRootedPath(resolved);
  if (trailing && !resolved.ends_with('/')) resolved += '/';
  return resolved + query;
}

std::string EscapeUnprintable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // "%" is printable and stays, so existing escapes are not encoded twice; a space becomes
    // "%20".
    if (byte <= 0x20 || byte >= 0x7f) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeHTML(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void Redirect(ResponseWriter& w, const Request& req, std::string_view url, int code) {
  std::string location(url);
  // A url starting with "//" names its own host, so it is not resolved against the path.
  bool relative = !HasScheme(url) && !url.starts_with("//");
  if (relative) location = ResolveAgainst(req.path, url);
  location = EscapeUnprintable(location);

  Header& h = w.header();
  // Read before the Set below, which would otherwise make the type look like the handler's and
  // suppress the body.
  bool had_type = h.Has("Content-Type");
  h.Set("Location", location);
  if (!had_type && (req.method == "GET" || req.method == "HEAD")) {
    h.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(code);
  if (!had_type && req.method == "GET") {
    w.Write("<a href=\"" + EscapeHTML(location) + "\">" + std::string(StatusText(code)) +
            "</a>.\n\n");
  }
}

}  // namespace http
