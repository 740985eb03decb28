/*
 * Serves a body through one Read, whether its bytes sit in text_ or come from a BodySource, and
 * keeps the count, the limit and the end state in one place. ReadAll loops over Read and, for a
 * source, also reserves memory against the shared bound until it returns. Both report a refusal
 * through Refuse, which tells the source, so the order of checks in Read decides what the client
 * is told.
 */
#include "pkg/http/body.hpp"

#include <algorithm>
#include <cstring>

namespace http {

namespace {

// ReadAll collects a body in pieces of this size.
constexpr std::size_t kPiece = 64 << 10;

}  // namespace

RequestBody::RequestBody(std::string text) : text_(std::move(text)), length_(text_->size()) {}

RequestBody::RequestBody(std::shared_ptr<BodySource> source, std::optional<std::uint64_t> length,
                         std::uint64_t hard_limit)
    : source_(std::move(source)), length_(length), hard_limit_(hard_limit), limit_(hard_limit) {
  // A declared length of 0 is the end already, so the source is never asked to read.
  if (length_ == 0) finished_ = true;
}

void RequestBody::SetLimit(std::uint64_t limit) {
  limit_ = std::min(limit, hard_limit_);
}

bool RequestBody::Present() const {
  if (length_) return *length_ > 0;
  return source_ != nullptr;
}

errors::Result<std::size_t> RequestBody::Read(std::span<char> into) {
  if (too_large_) return errors::Fail(std::string(kBodyTooLarge));
  if (finished_ || into.empty()) return 0;
  if (length_ && *length_ > limit_) return Refuse(kBodyTooLarge);
  if (text_) {
    std::size_t n = std::min<std::size_t>(into.size(), text_->size() - read_);
    std::memcpy(into.data(), text_->data() + read_, n);
    read_ += n;
    if (read_ == text_->size()) finished_ = true;
    return n;
  }
  if (!source_) {
    finished_ = true;
    return 0;
  }
  return ReadFromSource(into);
}

errors::Result<std::size_t> RequestBody::ReadFromSource(std::span<char> into) {
  // One byte more than the limit allows is asked for, so that a body that passes the limit is
  // told from one that ends right at it.
  std::uint64_t allowed = limit_ - read_;
  std::size_t want = into.size();
  // With a limit of 10 and 4 bytes read, 6 are allowed and a large buffer asks for 7: getting 7 is
  // a refusal, getting 6 is not. Adding one cannot overflow, since allowed is below the buffer's
  // size here.
  if (allowed < want) want = static_cast<std::size_t>(allowed) + 1;
  auto n = source_->Read(into.first(want));
  if (!n) return n;
  if (*n > allowed) return Refuse(kBodyTooLarge);
  read_ += *n;
  if (*n == 0) finished_ = true;
  return n;
}

errors::Result<std::string> RequestBody::ReadAll() {
  std::string all;
  std::size_t held = 0;
  auto unhold = [&] {
    if (held > 0) source_->Unhold(held);
    held = 0;
  };
  for (;;) {
    std::size_t at = all.size();
    std::size_t piece = kPiece;
    if (length_ && *length_ <= limit_) {
      // A length of 100000 gives pieces of 65536 and 34464 when reads fill them. The lower bound
      // of 1 leaves room for the read that meets the source's end; an empty span would return 0
      // without setting finished_.
      piece = static_cast<std::size_t>(std::clamp<std::uint64_t>(*length_ - read_, 1, kPiece));
    }
    if (source_ && !text_) {
      // Reserved before the string grows, and by the piece's full size even if the read brings
      // less, so held is what must be given back on every way out.
      if (!source_->Hold(piece)) {
        unhold();
        auto refused = Refuse(kBodyMemoryExhausted);
        return std::unexpected(refused.error());
      }
      held += piece;
    }
    all.resize(at + piece);
    auto n = Read(std::span<char>(all.data() + at, piece));
    if (!n) {
      unhold();
      return std::unexpected(n.error());
    }
    all.resize(at + *n);
    if (*n == 0 || finished_) break;
  }
  unhold();
  return all;
}

errors::Result<std::size_t> RequestBody::Refuse(std::string_view why) {
  // Only passing the limit is remembered and fails later reads at once; running out of memory
  // leaves too_large_ false.
  if (why == kBodyTooLarge) too_large_ = true;
  if (source_) source_->Refused(why);
  return errors::Fail(std::string(why));
}

}  // namespace http
