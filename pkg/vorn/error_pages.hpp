#pragma once

// Error pages: what answers 403, 404, 405 and 500 in place of the fixed texts, for the
// application's routes and for the paths the router finds no route for.
//
//   vorn::SetErrorPage(404, [](vorn::Req& req, vorn::Res res, int status) {
//     render::Send(res, render::Template("app/route/errors/404.tpl", req));  // sent as 404
//   });
//   vorn::SetErrorPage(403, vorn::RedirectToLogin("/login"));  // 303 to /login?next=/admin
//   vorn::SetErrorPage(500, vorn::JSONErrorPage());            // {"error":"Internal ..."}
//
// A page runs when a route's handler or middleware answers with that status (what they wrote
// with it is dropped; the headers they set stay, but for the type and length of the dropped
// body; an answer typed application/json, such as res.JSON's, is never replaced), when a handler
// throws (500), and when the router has no route for the request (404, 405 with its Allow header;
// no middleware has run then). What the page writes without a status of its own goes out with the
// status it answers. Statuses without a page keep their answers byte for byte.

#include <functional>
#include <string>

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace vorn {

using ErrorPage = std::function<void(Req&, Res, int status)>;

// Registers page for status (403, 404, 405 or 500; others end the process through the fatal
// log line, as does a registration once the router is frozen).
void SetErrorPage(int status, ErrorPage page);

// True when a page is registered for status.
bool HasErrorPage(int status);

// Runs the page for status on res (drops the body headers of the answer it replaces).
void RunErrorPage(int status, Req& req, Res res);

// A page that sends the visitor to url with the request's path and query as "next":
// "/login" → "303 /login?next=%2Fadmin%3Fa%3D1".
ErrorPage RedirectToLogin(std::string url);

// A page answering {"error":"Not Found","status":404} (the status text of the status).
ErrorPage JSONErrorPage();

// Removes every page. Tests only.
void ResetErrorPagesForTesting();

}  // namespace vorn
