#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace sess {

// Who a request's session belongs to after a log in.
struct User {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> roles;
};

// Makes the request's session the user: their id, name and roles, with "Everyone" added at
// the end unless it is there, and a fresh expiry. A new token is issued at once and replaces
// the session cookie the session middleware prepared, so the response carries exactly one
// session cookie and no token from before the log in stays valid for this client (session
// fixation). The record under Ctx "Sess" becomes the new one. Fails, changing nothing, when
// the token cannot be made or the response has already started.
errors::Result<> LogIn(vorn::Req& req, vorn::Res res, const User& user);

// Makes the request's session the guest and replaces the session cookie with a fresh guest
// token (not a removal: the session middleware would issue a guest token on the next request
// anyway). Tokens copied before stay valid until they expire, unless the restore check
// rejects them (see restore.hpp). Fails like LogIn.
errors::Result<> LogOut(vorn::Req& req, vorn::Res res);

// Gives the request's session new roles ("Everyone" added as by LogIn) and re-issues its
// token, replacing the prepared cookie. Fails like LogIn.
errors::Result<> SetRoles(vorn::Req& req, vorn::Res res, std::vector<std::string> roles);

}  // namespace sess
