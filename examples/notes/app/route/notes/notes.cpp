/*
 * Shows the notes and takes the form post that adds one, both through the shared store behind
 * store::TheNotes(). A successful Create draws no page itself: it redirects, and List then reads
 * the store afresh.
 */
#include "app/route/notes/notes.hpp"

#include "app/store/notes.hpp"
#include "pkg/render/render.hpp"

namespace notes {

namespace {

tmpl::Value NotesValue(const std::vector<store::Note>& all) {
  tmpl::List list;
  list.reserve(all.size());
  for (const store::Note& note : all)
    list.push_back(tmpl::Value::FromRecordValue(note));
  return tmpl::Value(std::move(list));
}

}  // namespace

void Home(vorn::Req&, vorn::Res res) {
  res.Redirect("/notes", 303);
}

void List(vorn::Req& req, vorn::Res res) {
  render::Props props{{"Notes", NotesValue(store::TheNotes().All())}};
  render::Send(res, render::Template("./index.tpl", req, props));
}

void Create(vorn::Req& req, vorn::Res res) {
  // Set before Form() is called, so that the limit applies to this form; 64 << 10 is 65,536 bytes.
  req.SetBodyLimit(64 << 10);
  auto submitted = req.Form();
  if (!submitted) return res.BadRequest(submitted.error());
  std::string_view title = (*submitted)->Value("title");
  // Only the title is required: an empty body is stored as it is.
  if (title.empty()) return res.BadRequest(errors::Error{"a note needs a title"});
  store::TheNotes().Add(std::string(title), std::string((*submitted)->Value("body")));
  // 303: the browser shows the list with a GET, and a reload does not post the note again.
  res.Redirect("/notes", 303);
}

}  // namespace notes
