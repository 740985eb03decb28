/*
 * Prepares what a page template sees of its request. The session is copied once into a shared
 * constant object held by both the "Sess" value and the "HasRole" function, so the two agree
 * throughout a rendering. The request itself is only pointed at.
 */
#include "pkg/render/global.hpp"

#include <memory>
#include <string>

#include "pkg/sess/session.hpp"

// Templates read the request wrapper's fields by name: .Req.Path, .Req.Pattern, ...
VORN_TMPL_RECORD(vorn::Req, "vorn.Req", AppURL, Path, ParentPath, Pattern, Ctx)

namespace render {

namespace {

// Never gives null: a missing "Sess" entry, or one holding another type, yields a default session,
// so HasRole can use the pointer unchecked.
std::shared_ptr<const sess::Sess> SessionCopy(const vorn::Req& req) {
  if (auto found = req.Ctx.find("Sess"); found != req.Ctx.end()) {
    if (const sess::Sess* session = found->second.AsRecord<sess::Sess>()) {
      return std::make_shared<const sess::Sess>(*session);
    }
  }
  return std::make_shared<const sess::Sess>();
}

tmpl::Function HasRoleOf(std::shared_ptr<const sess::Sess> session) {
  return [session = std::move(session)](
             std::span<const tmpl::Value> args) -> errors::Result<tmpl::Value> {
    if (args.size() != 1) {
      return errors::Fail("wrong number of args for HasRole: want 1 got " +
                          std::to_string(args.size()));
    }
    if (args[0].kind() != tmpl::Kind::kString) {
      return errors::Fail("wrong type for value; expected string; got " + args[0].TypeName());
    }
    return tmpl::Value(session->HasRole(args[0].AsString()));
  };
}

}  // namespace

void global(vorn::Req& req, Props& props, Funcs& funcs) {
  std::shared_ptr<const sess::Sess> session = SessionCopy(req);
  // Takes its own share of the session first; the next line moves the pointer away and leaves it
  // null.
  funcs["HasRole"] = HasRoleOf(session);
  props["Sess"] = tmpl::Value::FromRecord(std::move(session));
  // The request outlives the rendering; the value only points at it.
  props["Req"] = tmpl::Value::FromRecord(std::shared_ptr<vorn::Req>(std::shared_ptr<void>(), &req));
}

}  // namespace render
