#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace upload {

// GET /upload: the upload form.
void Page(vorn::Req& req, vorn::Res res);
// POST /upload: takes the multipart form's "file" (up to 1 GiB) and shows its name and size.
void Receive(vorn::Req& req, vorn::Res res);

}  // namespace upload
