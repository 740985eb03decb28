/*
 * Pairs a list in order of use with an index of list iterators by name; each change updates both
 * and size_ under the one mutex.
 */
#include "pkg/http/compressed_cache.hpp"

namespace http {

std::string CompressedCache::NameOf(const Key& key) {
  std::string name = std::to_string(key.device) + ":" + std::to_string(key.inode) + ":";
  name += CodingToken(key.coding);
  name += ":";
  // The validator goes last, so a colon inside it cannot shift the other fields.
  name += key.validator;
  return name;
}

CompressedCache::Bytes CompressedCache::Find(const Key& key) {
  std::string name = NameOf(key);
  std::lock_guard lock(mutex_);
  auto found = index_.find(name);
  if (found == index_.end()) return nullptr;
  // splice relinks the node without copying it, so the iterator in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->bytes;
}

void CompressedCache::Put(const Key& key, Bytes bytes) {
  if (!bytes || bytes->size() > capacity_) return;
  std::string name = NameOf(key);
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(name); found != index_.end()) DropLocked(found->second);
  // Ends at the latest with an empty list, since bytes above the capacity were turned away.
  while (!entries_.empty() && size_ + bytes->size() > capacity_)
    DropLocked(std::prev(entries_.end()));
  size_ += bytes->size();
  entries_.push_front({name, std::move(bytes)});
  index_.emplace(std::move(name), entries_.begin());
}

std::size_t CompressedCache::Size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

void CompressedCache::DropLocked(std::list<Entry>::iterator it) {
  size_ -= it->bytes->size();
  // The caller holds mutex_. The index goes first, because the name it is erased by lives in the
  // entry.
  index_.erase(it->name);
  entries_.erase(it);
}

}  // namespace http
