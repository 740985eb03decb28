#include "app/route/home/home.hpp"

#include <string>
#include <string_view>

#include "pkg/sess/session.hpp"

namespace home {

namespace {

std::string EscapeHTML(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void Index(vorn::Req& req, vorn::Res res) {
  std::string user = "Guest";
  if (auto found = req.Ctx.find("Sess"); found != req.Ctx.end()) {
    if (const sess::Sess* session = found->second.AsRecord<sess::Sess>()) {
      user = session->User_name;
    }
  }
  res.Send("<!DOCTYPE html>\n<p>Hello, " + EscapeHTML(user) + "</p>\n");
}

}  // namespace home
