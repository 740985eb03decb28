#pragma once

// Bulk storage for the nodes of one parse. Parsing makes one small object per token; taking
// them one by one from the general heap (and giving them back one by one) costs more than the
// whole tokenizer. An arena hands out node blocks from a few growing chunks and frees its
// chunks when the last node taken from it is gone, so nodes keep their independent lifetimes:
// a node held after its tree is dropped keeps its arena's memory, not its tree.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace domquery {

class NodeArena {
 public:
  // An arena held by its creator; sizeHint (the length of the text to parse) sets the first
  // chunk. The creator lets go with Release() once it takes no more blocks.
  static NodeArena* Create(std::size_t sizeHint);

  // Taking blocks is done by the parse that created the arena, on one thread; giving them back
  // may happen anywhere, whenever a node dies.
  void* Take(std::size_t size, std::size_t align);
  void Release();

 private:
  explicit NodeArena(std::size_t firstChunk) : nextChunk_(firstChunk) {}
  void grow(std::size_t atLeast);

  std::atomic<std::size_t> holds_{1};
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::size_t nextChunk_;
};

// The allocator that std::allocate_shared uses to put a node and its control block into an
// arena. Copies share the arena; each allocation holds it until deallocated.
template <typename T>
struct ArenaAllocator {
  using value_type = T;

  explicit ArenaAllocator(NodeArena* a) : arena(a) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}

  T* allocate(std::size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T), alignof(T))); }
  void deallocate(T*, std::size_t) { arena->Release(); }

  template <typename U>
  bool operator==(const ArenaAllocator<U>& other) const {
    return arena == other.arena;
  }

  NodeArena* arena;
};

}  // namespace domquery
