#pragma once

#include <string_view>

#include "pkg/http/handler.hpp"
#include "pkg/http/request.hpp"

namespace http {

// Answers with a redirect to url and the given status (301, 302, 303, 307, 308). A relative
// url is made absolute against the request's path and cleaned, keeping a trailing slash and
// the query. GET and HEAD answers get a text/html type (GET a short link body) unless the
// handler already set a Content-Type. Bytes outside printable ASCII in the Location are
// written as %XX, so the header can never be split.
void Redirect(ResponseWriter& w, const Request& req, std::string_view url, int code);

}  // namespace http
