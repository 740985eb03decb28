#include "pkg/sess/session.hpp"

#include <chrono>
#include <ctime>
#include <span>

#include "pkg/encoding/json.hpp"
#include "pkg/encoding/time.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "pkg/sess/restore.hpp"

namespace sess {

namespace {

// The C library loads the local zone, and the names of its offsets, on first use. Doing that
// at process start, before any request thread exists, keeps it off the request threads.
[[maybe_unused]] const bool zone_loaded = [] {
  tzset();
  (void)tmpl::Instant::Local(std::chrono::system_clock::now());
  return true;
}();

// Printed from the request's thread, often an event loop: through the writer that never waits.
void PrintLine(const char* line) {
  logger::PrintOut(line);
}

tmpl::Instant ExpiryFromNow() {
  return tmpl::Instant::Local(std::chrono::system_clock::now() + Expires);
}

bool HasPassed(const tmpl::Instant& instant) {
  return std::chrono::system_clock::now() > instant.time;
}

// The keys a token may be signed with: Secret, then the previous key while there is one.
std::span<const std::string_view> VerifyingKeys(std::string_view (&keys)[2]) {
  keys[0] = Secret;
  keys[1] = PreviousSecret;
  return {keys, PreviousSecret.empty() ? 1u : 2u};
}

// Takes every Set-Cookie of the session cookie off the response, keeping the others in order.
void DropSessionCookies(http::Header& header) {
  const std::string prefix = TokenName + "=";
  std::vector<std::string> kept;
  for (std::string_view line : header.Values("Set-Cookie")) {
    if (!line.starts_with(prefix)) kept.emplace_back(line);
  }
  header.Del("Set-Cookie");
  for (const std::string& line : kept)
    header.Add("Set-Cookie", line);
}

}  // namespace

void Sess::setDefaults() {
  User_id = 0;
  User_name = "Guest";
  Roles = {"Guest", "Everyone"};
  Expires = ExpiryFromNow();
}

Sess Sess::Guest(vorn::Req& request, vorn::Res response) {
  Sess guest;
  guest.req = &request;
  guest.res = response;
  guest.setDefaults();
  return guest;
}

void Sess::Construct(vorn::Req& request, vorn::Res response) {
  req = &request;
  res = response;
  setDefaults();

  auto cookie = request.Cookie(TokenName);
  if (!cookie) return;

  std::string_view keys[2];
  auto payload = jwt::Decode(*cookie, VerifyingKeys(keys));
  if (!payload) {
    PrintLine("jwt decode error");
    return;
  }
  if (auto read = encoding::Unmarshal(*payload, *this); !read) {
    // A payload that only partly converted grants nothing it carried.
    setDefaults();
    PrintLine("jwt to session error");
    return;
  }
  if (HasPassed(Expires)) {
    PrintLine("session expired");
    setDefaults();
  } else if (!passesRestoreCheck()) {
    PrintLine("session revoked");
    setDefaults();
  }
  Expires = ExpiryFromNow();
}

bool Sess::passesRestoreCheck() {
  const RestoreCheck& check = CurrentRestoreCheck();
  if (!check) return true;
  return check(*this) == Verdict::kKeep;
}

bool Sess::HasRole(std::string_view roleName) const {
  for (const std::string& role : Roles) {
    if (role == roleName) return true;
  }
  return false;
}

std::chrono::system_clock::time_point Sess::IssuedAt() const {
  return Expires.time - sess::Expires;
}

errors::Result<std::string> Sess::Token() const {
  auto json = encoding::Marshal(*this);
  if (!json) return std::unexpected(json.error());
  return jwt::Encode(*json, Secret);
}

void Sess::Save() {
  Expires = ExpiryFromNow();
  auto token = Token();
  if (!token) {
    res.Send(token.error().message);
    return;
  }
  res.Cookie(TokenName, *token);
}

errors::Result<> Sess::Reissue() {
  if (res.w->Status() != 0) {
    return errors::Fail("session: the response has started, its cookie cannot change");
  }
  tmpl::Instant previous = Expires;
  Expires = ExpiryFromNow();
  auto token = Token();
  if (!token) {
    Expires = previous;
    return std::unexpected(token.error());
  }
  DropSessionCookies(res.w->header());
  res.Cookie(TokenName, *token);
  return {};
}

}  // namespace sess
