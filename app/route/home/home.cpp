#include "app/route/home/home.hpp"

#include <cstdio>

#include "pkg/render/render.hpp"

namespace home {

void Index(vorn::Req& req, vorn::Res res) {
  auto page = render::Template("./index.tpl", req);
  if (!page) {
    // A page that failed to render is an error, not a page: the message goes to the client
    // with status 500 and to standard output.
    std::printf("%s\n", page.error().message.c_str());
    std::fflush(stdout);
    res.Status(500);
    res.Send(page.error().message);
    return;
  }
  res.Send(*page);
}

}  // namespace home
