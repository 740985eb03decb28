#pragma once

#include <sys/types.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pkg/http/content_coding.hpp"

namespace http {

// Compressed forms of files, made once and kept for the requests after: at most capacity
// bytes of them, the least recently used dropped first. An entry is named by the file's
// identity (device and inode) and its validator (the ETag of its bytes), so a changed file is
// compressed anew and its old forms age out. Shared by the threads that serve files.
class CompressedCache {
 public:
  struct Key {
    dev_t device = 0;
    ino_t inode = 0;
    std::string validator;
    ContentCoding coding = ContentCoding::kIdentity;
    bool operator==(const Key&) const = default;
  };
  using Bytes = std::shared_ptr<const std::string>;

  explicit CompressedCache(std::size_t capacity) : capacity_(capacity) {}

  // The kept form, or null.
  Bytes Find(const Key& key);
  // Keeps bytes under key (replacing an entry of that key), dropping the least recently used
  // until they fit. Bytes larger than the whole capacity are not kept.
  void Put(const Key& key, Bytes bytes);

  std::size_t Size() const;

 private:
  struct Entry {
    std::string name;
    Bytes bytes;
  };
  static std::string NameOf(const Key& key);
  void DropLocked(std::list<Entry>::iterator it);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t size_ = 0;
};

}  // namespace http
