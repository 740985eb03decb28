/*
 * Answers with the page rendered from 404.tpl, whatever status is passed.
 */
#include "app/route/errors/errors.hpp"

#include "pkg/render/render.hpp"

namespace pages {

void NotFound(vorn::Req& req, vorn::Res res, int) {
  render::Send(res, render::Template("./404.tpl", req));
}

}  // namespace pages
