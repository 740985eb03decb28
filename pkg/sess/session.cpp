#include "pkg/sess/session.hpp"

#include <chrono>
#include <ctime>

#include "pkg/encoding/json.hpp"
#include "pkg/encoding/time.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"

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

}  // namespace

void Sess::setDefaults() {
  User_id = 0;
  User_name = "Guest";
  Roles = {"Guest", "Everyone"};
  Expires = ExpiryFromNow();
}

void Sess::Construct(vorn::Req& request, vorn::Res response) {
  req = &request;
  res = response;
  setDefaults();

  auto cookie = request.Cookie(TokenName);
  if (!cookie) return;

  auto payload = jwt::Decode(*cookie, Secret);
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
  }
  Expires = ExpiryFromNow();
}

bool Sess::HasRole(std::string_view roleName) const {
  for (const std::string& role : Roles) {
    if (role == roleName) return true;
  }
  return false;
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

}  // namespace sess
