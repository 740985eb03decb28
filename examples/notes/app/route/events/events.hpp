#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace events {

// GET /events: server-sent events with the count of notes.
void Stream(vorn::Req& req, vorn::Res res);

}  // namespace events
