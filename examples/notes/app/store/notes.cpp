/*
 * Keeps the notes in one vector, with each method holding the mutex for its whole body and
 * returning copies, so no caller is left with a reference that a later Add could invalidate.
 */
#include "app/store/notes.hpp"

namespace store {

Notes::Notes() {
  // These take ids 1 and 2, so the first note added afterwards gets 3.
  Add("Welcome", "Notes are kept in memory while the program runs.");
  Add("Try the API", "POST /api/notes with {\"Title\": \"...\", \"Body\": \"...\"}.");
}

Note Notes::Add(std::string title, std::string body) {
  std::lock_guard lock(mutex_);
  Note note{next_id_++, std::move(title), std::move(body)};
  notes_.push_back(note);
  return note;
}

std::optional<Note> Notes::Find(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  for (const Note& note : notes_) {
    if (note.Id == id) return note;
  }
  return std::nullopt;
}

std::vector<Note> Notes::All() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

std::size_t Notes::Count() const {
  std::lock_guard lock(mutex_);
  return notes_.size();
}

Notes& TheNotes() {
  static Notes notes;
  return notes;
}

}  // namespace store
