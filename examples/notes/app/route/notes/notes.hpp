#pragma once

#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace notes {

// GET /: sends the visitor to the notes.
void Home(vorn::Req& req, vorn::Res res);
// GET /notes: every note, each through the note partial, and the form that adds one.
void List(vorn::Req& req, vorn::Res res);
// POST /notes: adds the note of the form and answers 303 back to the list.
void Create(vorn::Req& req, vorn::Res res);

}  // namespace notes
