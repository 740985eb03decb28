/*
 * Renders the home page from its template, lending it one function, when, that turns an instant
 * into text.
 */
#include "app/route/home/home.hpp"

#include <chrono>
#include <ctime>

#include "pkg/render/render.hpp"

namespace home {

namespace {

// {{when .Sess.Expires}}: an instant as "2026-12-21 20:25" in the instant's own zone.
errors::Result<tmpl::Value> When(std::span<const tmpl::Value> args) {
  if (args.size() != 1 || args[0].kind() != tmpl::Kind::kInstant) {
    return errors::Fail("when: want one instant");
  }
  const tmpl::Instant& instant = args[0].AsInstant();
  // gmtime_r applies no zone, so the offset is added first: 18:25 UTC with 7200 seconds prints as
  // 20:25. Flooring, unlike truncation, keeps fractional instants before 1970 from moving up a
  // second.
  const auto shifted = std::chrono::floor<std::chrono::seconds>(instant.time) +
                       std::chrono::seconds(instant.offset_seconds);
  const std::time_t seconds = shifted.time_since_epoch().count();
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &fields);
  return tmpl::Value(std::string(text));
}

}  // namespace

void Index(vorn::Req& req, vorn::Res res) {
  render::Props props;
  render::Funcs funcs{{"when", When}};
  render::Send(res, render::Template("./index.tpl", req, props, funcs));
}

}  // namespace home
