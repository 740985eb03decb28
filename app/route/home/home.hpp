#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace home {

// The home page, rendered from index.tpl beside this source file.
void Index(vorn::Req& req, vorn::Res res);

}  // namespace home
