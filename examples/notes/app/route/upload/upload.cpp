/*
 * Draws one template for both the bare form and the outcome of a post: Page passes no props, while
 * Receive passes the name, size and type of the submitted file.
 */
#include "app/route/upload/upload.hpp"

#include "pkg/render/render.hpp"

namespace upload {

void Page(vorn::Req& req, vorn::Res res) {
  render::Props props;
  render::Send(res, render::Template("./index.tpl", req, props));
}

void Receive(vorn::Req& req, vorn::Res res) {
  req.SetBodyLimit(kLargestUpload);
  auto submitted = req.Form();
  if (!submitted) return res.BadRequest(submitted.error());
  const form::Upload* file = (*submitted)->File("file");
  // A form can parse well and still lack this field, so it gets its own bad request answer.
  if (file == nullptr) return res.BadRequest(errors::Error{"no file in the form's \"file\" field"});
  render::Props props{{"Name", tmpl::Value(file->Filename())},
                      {"Size", tmpl::Value(static_cast<std::int64_t>(file->Size()))},
                      {"Type", tmpl::Value(file->ContentType())}};
  render::Send(res, render::Template("./index.tpl", req, props));
}

}  // namespace upload
