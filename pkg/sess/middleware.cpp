/*
 * Builds and saves a session, then stores it, so Ctx holds the expiry Save set.
 */
#include "pkg/sess/middleware.hpp"

#include "pkg/sess/session.hpp"

namespace sess {

bool Middleware(vorn::Req& req, vorn::Res res) {
  Sess session;
  session.Construct(req, res);
  session.Save();
  req.Ctx["Sess"] = tmpl::Value::FromRecordValue(session);
  return true;
}

}  // namespace sess
