/*
 * Serves log-in, log-out, the admin page and the answer to a refused request. Login checks the
 * submitted name and password against the user store, hands the account's id, name and roles to
 * sess::LogIn and redirects, while SendForm shows the form both on a first visit and after a
 * failed attempt. Logout and Forbidden read the session record from the request's context through
 * SessionOf and treat a User_id of 0 as not logged in.
 */
#include "app/route/account/account.hpp"

#include "app/store/users.hpp"
#include "pkg/render/render.hpp"
#include "pkg/sess/login.hpp"
#include "pkg/sess/session.hpp"
#include "pkg/vorn/error_pages.hpp"

namespace account {

namespace {

// Gives null when the context has no "Sess" entry, so callers test the pointer before reading it.
const sess::Sess* SessionOf(vorn::Req& req) {
  auto found = req.Ctx.find("Sess");
  return found == req.Ctx.end() ? nullptr : found->second.AsRecord<sess::Sess>();
}

// Only a path of this site: "//evil.test" and "/\evil.test" are other sites to a browser.
std::string SafeNext(std::string_view next) {
  if (next.size() < 1 || next[0] != '/' || next.starts_with("//") || next.starts_with("/\\")) {
    return "/notes";
  }
  // Browsers drop tabs and line breaks from a URL, so a slash, a tab and a slash would turn into
  // "//" after the check above.
  for (char c : next) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "/notes";
  }
  return std::string(next);
}

// The error text is empty on a first visit. The status is set before the page is sent.
void SendForm(vorn::Req& req, vorn::Res res, std::string_view next, std::string error, int status) {
  render::Props props{{"Next", tmpl::Value(SafeNext(next))},
                      {"Error", tmpl::Value(std::move(error))}};
  res.Header("Content-Type", "text/html; charset=utf-8");
  if (status != 200) res.Status(status);
  render::Send(res, render::Template("./login.tpl", req, props));
}

}  // namespace

void LoginPage(vorn::Req& req, vorn::Res res) {
  SendForm(req, res, req.Query("next"), "", 200);
}

void Login(vorn::Req& req, vorn::Res res) {
  // 16 KiB, set before Form reads the body.
  req.SetBodyLimit(16 << 10);
  auto submitted = req.Form();
  if (!submitted) return res.BadRequest(submitted.error());
  std::string_view next = (*submitted)->Value("next");
  auto account =
      store::TheUsers().Check((*submitted)->Value("name"), (*submitted)->Value("password"));
  if (!account) return SendForm(req, res, next, "Wrong name or password.", 401);
  if (auto logged_in = sess::LogIn(req, res, {account->id, account->name, account->roles});
      !logged_in) {
    return res.BadRequest(logged_in.error());
  }
  // The posted "next" comes from the client, so it is checked again here. Status 303 makes the
  // browser fetch the target with GET, so a reload does not post the password again.
  res.Redirect(SafeNext(next), 303);
}

void Logout(vorn::Req& req, vorn::Res res) {
  // Runs before LogOut, while the session still names the user whose sessions are to end.
  if (const sess::Sess* session = SessionOf(req); session != nullptr && session->User_id != 0) {
    store::TheUsers().EndSessions(session->User_id);
  }
  (void)sess::LogOut(req, res);
  res.Redirect("/", 303);
}

void Admin(vorn::Req& req, vorn::Res res) {
  render::Send(res, render::Template("./admin.tpl", req));
}

void Forbidden(vorn::Req& req, vorn::Res res, int status) {
  // Tested first, so a guest calling the API gets JSON and not a redirect to a form.
  if (req.Path.starts_with("/api/")) return vorn::JSONErrorPage()(req, res, status);
  const sess::Sess* session = SessionOf(req);
  if (session == nullptr || session->User_id == 0) {
    return vorn::RedirectToLogin("/login")(req, res, status);
  }
  render::Send(res, render::Template("./forbidden.tpl", req));
}

}  // namespace account
