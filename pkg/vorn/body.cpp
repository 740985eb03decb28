#include "pkg/vorn/body.hpp"

#include "pkg/http/error_reply.hpp"

namespace vorn {

namespace {

constexpr std::size_t kPiece = 64 << 10;

}  // namespace

errors::Result<> ReadBodyPieces(http::Request& request, std::uint64_t limit,
                                const std::function<errors::Result<>(std::string_view)>& piece) {
  // A declared length past the limit fails at the first read, before anything is read.
  request.body.SetLimit(limit);
  std::string buffer(kPiece, '\0');
  for (;;) {
    auto n = request.body.Read(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto taken = piece(std::string_view(buffer.data(), *n)); !taken) return taken;
  }
}

void RefuseTooLarge(http::ResponseWriter& w) {
  if (w.Status() != 0) return;
  // The rest of the body may still be on its way: the connection cannot carry another
  // request after it.
  w.header().Set("Connection", "close");
  http::Error(w, "413 Request Entity Too Large", 413);
}

}  // namespace vorn
