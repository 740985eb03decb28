#include "app/route/search/search.hpp"

#include "app/store/notes.hpp"
#include "pkg/render/render.hpp"

namespace search {

void Page(vorn::Req& req, vorn::Res res) {
  std::string q(req.Query("q"));
  tmpl::List found;
  if (!q.empty()) {
    for (const store::Note& note : store::TheNotes().All()) {
      if (note.Title.find(q) != std::string::npos || note.Body.find(q) != std::string::npos) {
        found.push_back(tmpl::Value::FromRecordValue(note));
      }
    }
  }
  // The query goes into the page as data: the template escapes it for where it lands.
  render::Props props{{"Q", tmpl::Value(q)}, {"Found", tmpl::Value(std::move(found))}};
  render::Send(res, render::Template("./index.tpl", req, props));
}

}  // namespace search
