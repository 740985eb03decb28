#include "pkg/gen/domquery/arena.hpp"

#include <algorithm>
#include <cstdint>

namespace domquery {
namespace {

// The first chunk is sized so that one chunk usually holds the whole parse: markup has about
// one token per eight bytes, templates dense in tags one per five, and a node takes 128 bytes.
// Pages of a chunk that no node reaches are never touched, so the margin costs address space
// only; a parse that needs more gets chunks of growing size.
constexpr std::size_t kChunkBytesPerTextByte = 24;
constexpr std::size_t kMinChunk = 1024;
constexpr std::size_t kMaxChunk = std::size_t{64} << 20;

}  // namespace

NodeArena* NodeArena::Create(std::size_t sizeHint) {
  const std::size_t first =
      std::clamp(sizeHint * kChunkBytesPerTextByte + kMinChunk, kMinChunk, kMaxChunk);
  return new NodeArena(first);
}

void NodeArena::grow(std::size_t atLeast) {
  const std::size_t size = std::max(nextChunk_, atLeast);
  chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
  next_ = chunks_.back().get();
  end_ = next_ + size;
  nextChunk_ = std::min(nextChunk_ * 2, kMaxChunk);
}

void* NodeArena::Take(std::size_t size, std::size_t align) {
  auto aligned = [&] {
    const auto at = reinterpret_cast<std::uintptr_t>(next_);
    return reinterpret_cast<std::byte*>((at + align - 1) & ~(align - 1));
  };
  if (next_ == nullptr || aligned() + size > end_) grow(size + align);
  std::byte* block = aligned();
  next_ = block + size;
  holds_.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void NodeArena::Release() {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace domquery
