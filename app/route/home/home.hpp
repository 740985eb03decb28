#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace home {

// The home page: a short page naming the session's user.
void Index(vorn::Req& req, vorn::Res res);

}  // namespace home
