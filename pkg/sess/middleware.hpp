#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace sess {

// The session stage of the chain: builds the request's session (restored or guest), re-issues
// the session cookie and leaves a copy of the record in Ctx under "Sess". Always lets the
// request go on.
bool Middleware(vorn::Req& req, vorn::Res res);

}  // namespace sess
