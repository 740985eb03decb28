#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace api {

// GET /api/notes/{id}: the note as JSON; 404 with a JSON error for an unknown id.
void Get(vorn::Req& req, vorn::Res res);
// POST /api/notes: a note from a JSON body ({"Title": "...", "Body": "..."}), answered 201 with
// the stored note; 400 with the reason for a body that is no such note, 413 past 64 KiB.
void Create(vorn::Req& req, vorn::Res res);

}  // namespace api
