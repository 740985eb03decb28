#include "pkg/vorn/body.hpp"

#include <charconv>

#include "pkg/http/error_reply.hpp"

namespace vorn {

namespace {

constexpr std::size_t kPiece = 64 << 10;

// The declared Content-Length, when there is a valid one.
bool DeclaredLength(const http::Request& request, std::uint64_t& length) {
  std::string_view text = request.header.Get("Content-Length");
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

errors::Result<> ReadBodyPieces(const http::Request& request, std::uint64_t limit,
                                const std::function<errors::Result<>(std::string_view)>& piece) {
  std::uint64_t declared = 0;
  if (DeclaredLength(request, declared) && declared > limit) {
    return errors::Fail(std::string(kBodyTooLarge));
  }
  std::string_view body = request.body;
  if (body.size() > limit) return errors::Fail(std::string(kBodyTooLarge));
  while (!body.empty()) {
    std::string_view next = body.substr(0, kPiece);
    body.remove_prefix(next.size());
    if (auto taken = piece(next); !taken) return taken;
  }
  return {};
}

void RefuseTooLarge(http::ResponseWriter& w) {
  if (w.Status() != 0) return;
  // The rest of the body may still be on its way: the connection cannot carry another
  // request after it.
  w.header().Set("Connection", "close");
  http::Error(w, "413 Request Entity Too Large", 413);
}

}  // namespace vorn
