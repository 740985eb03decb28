#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

#include <cstdint>

namespace upload {

// The largest file POST /upload takes.
inline constexpr std::uint64_t kLargestUpload = std::uint64_t{1} << 30;

// GET /upload: the upload form.
void Page(vorn::Req& req, vorn::Res res);
// POST /upload: takes the multipart form's "file" (up to 1 GiB) and shows its name and size.
void Receive(vorn::Req& req, vorn::Res res);

}  // namespace upload
