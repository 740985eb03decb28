#pragma once

#include <string_view>

#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"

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

  // Adds a Set-Cookie header: Path=/, Expires 365 days from now, HttpOnly, Secure,
  // SameSite=Strict. Beside earlier ones, never replacing them; not sent for an invalid name,
  // nor when the first Send has already gone out.
  void Cookie(std::string_view name, std::string_view value) const;

  // Sets the status to answer with. Headers set after it, and a later status, are ignored; the
  // same holds after the first Send.
  void Status(int code) const;

  // Sets a response header, replacing earlier values of that name. Call before Status and Send.
  void Header(std::string_view name, std::string_view value) const;
};

}  // namespace vorn
