#include "pkg/sec/middleware.hpp"

#include "pkg/sec/secure.hpp"
#include "pkg/sess/session.hpp"

namespace sec {

namespace {

const sess::Sess* SessionOf(const vorn::Req& req) {
  auto found = req.Ctx.find("Sess");
  if (found == req.Ctx.end()) return nullptr;
  return found->second.AsRecord<sess::Sess>();
}

bool Allowed(const std::vector<std::string>& route_roles, const sess::Sess* session) {
  if (session == nullptr) return false;
  for (const std::string& role : route_roles) {
    if (session->HasRole(role)) return true;
  }
  return false;
}

}  // namespace

bool Middleware(vorn::Req& req, vorn::Res res) {
  auto entry = Permissions().find(req.Pattern);
  if (entry == Permissions().end() || entry->second.empty()) return true;
  if (Allowed(entry->second, SessionOf(req))) return true;
  // A refusal is not a success: 403, so clients and caches do not take it for the page.
  res.Header("Content-Type", "text/plain; charset=utf-8");
  res.Status(403);
  res.Send("No Access");
  return false;
}

}  // namespace sec
