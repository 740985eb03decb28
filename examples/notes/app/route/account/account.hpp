#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace account {

// GET /login: the log-in form; "next" (a path of this site) is where a log in leads.
void LoginPage(vorn::Req& req, vorn::Res res);
// POST /login: a right name and password make the session the user's and answer 303 to
// "next" (or /notes); a wrong one shows the form again with an error, status 401.
void Login(vorn::Req& req, vorn::Res res);
// POST /logout: ends every session of the user (copies of their token too), then 303 to /.
void Logout(vorn::Req& req, vorn::Res res);
// GET /admin: the admin page (the route admits the Admin role only).
void Admin(vorn::Req& req, vorn::Res res);
// The 403 page: a guest is sent to the log-in form, which returns here afterwards; a
// logged-in user without the role gets the page that says so; the JSON API answers JSON.
void Forbidden(vorn::Req& req, vorn::Res res, int status);

}  // namespace account
