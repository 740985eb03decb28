#pragma once

// One request through the session middleware and whatever the test does after it, with what
// was printed, the Set-Cookie lines and the record left in Ctx.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pkg/encoding/json.hpp"
#include "pkg/encoding/time.hpp"
#include "pkg/http/recorder.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/sess/session.hpp"

namespace sesstest {

struct Exchange {
  std::string printed;
  std::vector<std::string> set_cookies;  // every Set-Cookie line, in order
  sess::Sess session;                    // the record under Ctx "Sess" at the end
  std::string body;
};

// Runs the session middleware for a request carrying the cookie header (none when empty),
// then `after` with the same Req and Res.
inline Exchange Serve(const std::string& cookie_header,
                      const std::function<void(vorn::Req&, vorn::Res)>& after = {}) {
  http::Request request;
  request.method = "GET";
  request.target = request.path = "/";
  request.pattern = "/{$}";
  if (!cookie_header.empty()) request.header.Add("Cookie", cookie_header);
  http::ResponseRecorder w;
  vorn::Req req;
  req.Construct(request);
  vorn::Res res;
  res.Construct(w, request);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(sess::Middleware(req, res));
  if (after) after(req, res);
  logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
  Exchange out;
  out.printed = testing::internal::GetCapturedStdout();
  for (auto line : w.SentHeader().Values("Set-Cookie"))
    out.set_cookies.emplace_back(line);
  const sess::Sess* stored = req.Ctx["Sess"].AsRecord<sess::Sess>();
  EXPECT_NE(stored, nullptr);
  if (stored != nullptr) out.session = *stored;
  out.body = w.Body();
  return out;
}

// The token of a "VornToken=…; …" Set-Cookie line.
inline std::string TokenOf(const std::string& set_cookie) {
  std::string prefix = sess::TokenName + "=";
  if (!set_cookie.starts_with(prefix)) return {};
  return set_cookie.substr(prefix.size(), set_cookie.find(';') - prefix.size());
}

// The session cookies among the lines.
inline std::vector<std::string> SessionCookies(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(sess::TokenName + "=")) found.push_back(line);
  }
  return found;
}

// The payload of the token in a Set-Cookie line, verified with key; empty when it fails.
inline std::string PayloadOf(const std::string& set_cookie, const std::string& key) {
  auto payload = sess::jwt::Decode(TokenOf(set_cookie), key);
  return payload ? *payload : std::string();
}

// A signed session payload for the user, expiring at the instant.
inline std::string UserToken(const std::string& key, std::int64_t id, const std::string& name,
                             const std::string& roles_json,
                             std::chrono::system_clock::time_point expires) {
  return *sess::jwt::Encode(R"({"User_id":)" + std::to_string(id) + R"(,"User_name":")" + name +
                                R"(","Roles":)" + roles_json + R"(,"Expires":")" +
                                *encoding::FormatRFC3339(tmpl::Instant::Local(expires)) + "\"}",
                            key);
}

}  // namespace sesstest
