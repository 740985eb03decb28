#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace sec {

// The permissions stage of the chain: lets a request through when its route has no roles or
// its session (Ctx "Sess", left by the session middleware) holds one of them; otherwise
// answers 403 "No Access" and stops the chain. Without a session in Ctx the request counts as
// having no roles.
bool Middleware(vorn::Req& req, vorn::Res res);

}  // namespace sec
