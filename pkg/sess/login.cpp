#include "pkg/sess/login.hpp"

#include <algorithm>
#include <utility>

#include "pkg/sess/session.hpp"

namespace sess {

namespace {

constexpr std::string_view kEveryone = "Everyone";

std::vector<std::string> WithEveryone(std::vector<std::string> roles) {
  if (std::find(roles.begin(), roles.end(), kEveryone) == roles.end()) {
    roles.emplace_back(kEveryone);
  }
  return roles;
}

// Issues the record as the response's only session cookie and makes it the request's session.
errors::Result<> Adopt(vorn::Req& req, Sess& session) {
  if (auto issued = session.Reissue(); !issued) return issued;
  req.Ctx["Sess"] = tmpl::Value::FromRecordValue(session);
  return {};
}

// The request's session as the session middleware left it, or a guest when there is none.
Sess Current(vorn::Req& req, vorn::Res res) {
  auto found = req.Ctx.find("Sess");
  if (found != req.Ctx.end()) {
    if (const Sess* session = found->second.AsRecord<Sess>(); session != nullptr) {
      Sess copy = *session;
      copy.req = &req;
      copy.res = res;
      return copy;
    }
  }
  return Sess::Guest(req, res);
}

}  // namespace

errors::Result<> LogIn(vorn::Req& req, vorn::Res res, const User& user) {
  Sess session = Sess::Guest(req, res);
  session.User_id = user.id;
  session.User_name = user.name;
  session.Roles = WithEveryone(user.roles);
  return Adopt(req, session);
}

errors::Result<> LogOut(vorn::Req& req, vorn::Res res) {
  Sess guest = Sess::Guest(req, res);
  return Adopt(req, guest);
}

errors::Result<> SetRoles(vorn::Req& req, vorn::Res res, std::vector<std::string> roles) {
  Sess session = Current(req, res);
  session.Roles = WithEveryone(std::move(roles));
  return Adopt(req, session);
}

}  // namespace sess
