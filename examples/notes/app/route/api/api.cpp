/*
 * Reads and adds notes over JSON. Get looks up the id from the path, Create turns the request body
 * into a NoteInput and stores it, and both report errors as an object with one "error" field.
 */
#include "app/route/api/api.hpp"

#include <charconv>

#include "app/store/notes.hpp"

namespace api {

namespace {

// What a client sends to add a note.
struct NoteInput {
  std::string Title;
  std::string Body;
};

tmpl::Value ErrorBody(std::string message) {
  tmpl::Map body;
  body.emplace("error", tmpl::Value(std::move(message)));
  return tmpl::Value(std::move(body));
}

}  // namespace

}  // namespace api

// Stands outside namespace api, which is closed above and reopened below. The listed names must
// match the struct's members.
VORN_TMPL_RECORD(api::NoteInput, "api.NoteInput", Title, Body)

namespace api {

void Get(vorn::Req& req, vorn::Res res) {
  std::string_view text = req.PathValue("id");
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  std::optional<store::Note> note;
  // The whole text must be a number: "12x" stops at the x, and empty or overflowing text sets ec,
  // so each ends in the 404 below.
  if (ec == std::errc() && end == text.data() + text.size()) note = store::TheNotes().Find(id);
  if (!note) return res.JSON(404, ErrorBody("no note with id " + std::string(text)));
  res.JSON(*note);
}

void Create(vorn::Req& req, vorn::Res res) {
  req.SetBodyLimit(64 << 10);
  NoteInput input;
  if (auto read = req.JSON(input); !read) {
    if (req.BodyTooLarge()) return;  // answered 413 already
    return res.JSON(400, ErrorBody(read.error().message));
  }
  // Only the title is required; an empty Body is accepted.
  if (input.Title.empty()) return res.JSON(400, ErrorBody("a note needs a Title"));
  store::Note note = store::TheNotes().Add(std::move(input.Title), std::move(input.Body));
  res.Header("Location", "/api/notes/" + std::to_string(note.Id));
  res.JSON(201, note);
}

}  // namespace api
