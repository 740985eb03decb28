#pragma once

#include <string>
#include <string_view>

#include "pkg/encoding/json.hpp"
#include "pkg/encoding/json_value.hpp"
#include "pkg/errors/error.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"
#include "pkg/tmpl/value.hpp"

namespace vorn {

// The response as the middleware and the route handler see it. Passed by value: every copy
// writes to the same response.
struct Res {
  http::ResponseWriter* w = nullptr;
  http::Request* r = nullptr;

  void Construct(http::ResponseWriter& writer, http::Request& request);

  // Appends the text to the body unchanged. The first write sends the status (200 unless set)
  // and the headers, with a content type detected from the first bytes when none was set.
  void Send(std::string_view text) const;

  // Answers with a temporary redirect (307) to url; a relative url is resolved against the
  // request's path.
  void Redirect(std::string_view url) const;
  // The same with the given status: 303 after a form post (the browser follows with GET),
  // 301, 302, 307 or 308.
  void Redirect(std::string_view url, int status) const;

  // Adds a Set-Cookie header: Path=/, Expires 365 days from now, HttpOnly, Secure,
  // SameSite=Strict. Beside earlier ones, never replacing them; not sent for an invalid name,
  // nor when the first Send has already gone out.
  void Cookie(std::string_view name, std::string_view value) const;

  // Sets the status to answer with. Headers set after it, and a later status, are ignored; the
  // same holds after the first Send.
  void Status(int code) const;

  // Sets a response header, replacing earlier values of that name. Call before Status and Send.
  void Header(std::string_view name, std::string_view value) const;

  // The status fixed so far, or 0 while none is.
  int StatusCode() const;

  // Answers with the value as JSON ("application/json; charset=utf-8") and the status. A value
  // without a JSON form (a function, a NaN) answers 500 and prints the reason.
  void JSON(int status, const tmpl::Value& value) const;
  void JSON(const tmpl::Value& value) const { JSON(200, value); }
  // The same for a record, written as encoding::Marshal writes it.
  template <tmpl::IsRecord T>
  void JSON(int status, const T& record) const {
    auto text = encoding::Marshal(record);
    if (!text) return failJSON(text.error());
    sendJSON(status, *text);
  }
  template <tmpl::IsRecord T>
  void JSON(const T& record) const {
    JSON(200, record);
  }

  // Streaming: sends what was written so far now and makes the answer a streamed one (chunked
  // for HTTP/1.1). False once the client has gone; the handler may then stop.
  bool Flush() const;
  // True once the client is known to have left.
  bool ClientGone() const;

  // Answers 400 with the failure's message as plain text: `if (!note) return res.BadRequest(
  // note.error());`. When something was answered already (a body past its limit got 413),
  // it leaves that answer alone.
  void BadRequest(const errors::Error& failure) const;

  // Answers with the file at path as the static file server answers: type by extension (or
  // sniffed), Last-Modified, ETag, conditional requests (304, 412), byte ranges (206, 416), the
  // body sent from the file. A missing file is 404, an unreadable one 403.
  void File(std::string_view path) const;
  // The same as a download: Content-Disposition: attachment with the given file name.
  void Attachment(std::string_view path, std::string_view filename) const;

 private:
  void sendJSON(int status, std::string_view text) const;
  void failJSON(const errors::Error& failure) const;
};

}  // namespace vorn
