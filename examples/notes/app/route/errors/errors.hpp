#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace pages {

// The page for 404: what the router finds no route for, and pages a handler did not find.
void NotFound(vorn::Req& req, vorn::Res res, int status);

}  // namespace pages
