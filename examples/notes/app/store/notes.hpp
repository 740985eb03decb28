#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pkg/tmpl/value.hpp"

namespace store {

struct Note {
  std::int64_t Id = 0;
  std::string Title;
  std::string Body;
};

// The notes of the running program, in memory, in the order they were added. Safe to use
// from many requests at once.
class Notes {
 public:
  Notes();
  Note Add(std::string title, std::string body);
  std::optional<Note> Find(std::int64_t id) const;
  std::vector<Note> All() const;
  std::size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Note> notes_;
  std::int64_t next_id_ = 1;
};

// The process's notes.
Notes& TheNotes();

}  // namespace store

VORN_TMPL_RECORD(store::Note, "store.Note", Id, Title, Body)
