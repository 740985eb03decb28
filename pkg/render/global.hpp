#pragma once

#include "pkg/render/render.hpp"
#include "pkg/vorn/request.hpp"

namespace render {

// Sets "Sess" (a reference to a copy of the session in req's context, or to an empty session
// when there is none) and "Req" in props, and "HasRole" on that copy in funcs, replacing
// entries of those names.
void global(vorn::Req& req, Props& props, Funcs& funcs);

}  // namespace render
