#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace search {

// GET /search?q=...: the notes whose title or text holds q, and q shown back.
void Page(vorn::Req& req, vorn::Res res);

}  // namespace search
