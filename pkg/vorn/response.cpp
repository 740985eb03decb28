/*
 * Writes answers through the ResponseWriter and Request pointers that Construct stores; Res holds
 * nothing else, so neither object may end before its copies are done. Headers have to be set
 * before the status, and the combined methods keep that order: sendJSON sets the type, the status
 * and then the body, and Attachment sets its header before File answers. JSON text is built in
 * full before any of it is sent, so a value that cannot be written can still become a 500.
 */
#include "pkg/vorn/response.hpp"

#include <chrono>
#include <string>

#include "pkg/http/cookie.hpp"
#include "pkg/http/error_reply.hpp"
#include "pkg/http/fileserver.hpp"
#include "pkg/http/redirect.hpp"
#include "pkg/logger/line.hpp"

namespace vorn {

namespace {

// A fixed span of 365 days, not a calendar year.
constexpr std::chrono::seconds kCookieLifetime{365 * 24 * 60 * 60};

constexpr std::string_view kJSONType = "application/json; charset=utf-8";

// Content-Disposition for a download: a plain ASCII name for every client, and the exact
// name in RFC 5987 form for those that read it.
std::string AttachmentDisposition(std::string_view filename) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string plain;
  std::string encoded;
  bool exact = true;
  for (char c : filename) {
    auto u = static_cast<unsigned char>(c);
    bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                c == '.' || c == '-' || c == '_';
    // A quote or backslash would end or alter the quoted string, and a line break could split the
    // header, so such bytes become underscores in the plain name.
    bool printable = u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
    // The loop goes byte by byte, so "é.txt", whose first letter is the bytes C3 A9, gives
    // "__.txt" here and "%C3%A9.txt" in the encoded name.
    plain += printable ? c : '_';
    if (!printable) exact = false;
    if (safe) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[u >> 4];
      encoded += kHex[u & 15];
    }
  }
  std::string value = "attachment; filename=\"" + plain + "\"";
  // The encoded name is added only when a byte was replaced: "my file.txt" is printable throughout
  // and goes out in the plain form alone.
  if (!exact) value += "; filename*=UTF-8''" + encoded;
  return value;
}

}  // namespace

void Res::Construct(http::ResponseWriter& writer, http::Request& request) {
  w = &writer;
  r = &request;
}

void Res::Send(std::string_view text) const {
  w->Write(text);
}

void Res::Redirect(std::string_view url) const {
  http::Redirect(*w, *r, url, 307);
}

void Res::Redirect(std::string_view url, int status) const {
  http::Redirect(*w, *r, url, status);
}

void Res::Cookie(std::string_view name, std::string_view value) const {
  http::Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.path = "/";
  cookie.expires =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + kCookieLifetime);
  cookie.http_only = true;
  cookie.secure = true;
  cookie.same_site = http::SameSite::kStrict;
  http::SetCookie(*w, cookie);
}

void Res::Status(int code) const {
  w->WriteHeader(code);
}

void Res::Header(std::string_view name, std::string_view value) const {
  w->header().Set(name, value);
}

int Res::StatusCode() const {
  return w->Status();
}

void Res::JSON(int status, const tmpl::Value& value) const {
  std::string text;
  if (auto written = encoding::AppendJSONValue(text, value); !written) {
    return failJSON(written.error());
  }
  sendJSON(status, text);
}

void Res::sendJSON(int status, std::string_view text) const {
  w->header().Set("Content-Type", kJSONType);
  w->WriteHeader(status);
  w->Write(text);
}

void Res::failJSON(const errors::Error& failure) const {
  logger::Print("vorn: JSON answer for " + r->method + " " + r->path + ": " + failure.message);
  http::Error(*w, "Internal Server Error", 500);
}

bool Res::Flush() const {
  return w->Flush();
}

bool Res::ClientGone() const {
  return w->ClientGone();
}

void Res::BadRequest(const errors::Error& failure) const {
  // Behind an ObservedWriter this also sees a status held for its page, so that page still
  // answers.
  if (w->Status() != 0) return;
  http::Error(*w, failure.message, 400);
}

void Res::File(std::string_view path) const {
  http::ServeFileAt(*w, *r, std::string(path));
}

void Res::Attachment(std::string_view path, std::string_view filename) const {
  w->header().Set("Content-Disposition", AttachmentDisposition(filename));
  File(path);
}

}  // namespace vorn
