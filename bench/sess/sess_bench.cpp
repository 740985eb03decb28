// Costs of the session layer per request: signing and verifying a session token, and the
// whole session middleware (restore from the cookie, re-issue it, store the copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "pkg/encoding/json.hpp"
#include "pkg/encoding/time.hpp"
#include "pkg/http/recorder.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/sess/session.hpp"

namespace {

using namespace std::chrono_literals;

// Signs the tokens and, through sess::Secret in RunMiddleware, is also the key the middleware
// works with. The two must stay equal for the token benchmark to measure a restored session.
const std::string kSecret = "benchmark-signing-key-0123456789abcdef";

// The expiry lies an hour ahead of the call, so a token made during set-up does not run out while
// the loop is timed.
std::string SessionPayload() {
  std::string expires =
      *encoding::FormatRFC3339(tmpl::Instant::Local(std::chrono::system_clock::now() + 1h));
  return R"({"User_id":1042,"User_name":"Ann Example","Roles":["Admin","Everyone"],"Expires":")" +
         expires + "\"}";
}

void BM_JwtEncode(benchmark::State& state) {
  std::string payload = SessionPayload();
  for (auto _ : state)
    benchmark::DoNotOptimize(sess::jwt::Encode(payload, kSecret));
}
BENCHMARK(BM_JwtEncode);

void BM_JwtDecode(benchmark::State& state) {
  // Signed before the loop, so only decoding is timed.
  std::string token = *sess::jwt::Encode(SessionPayload(), kSecret);
  for (auto _ : state)
    benchmark::DoNotOptimize(sess::jwt::Decode(token, kSecret));
}
BENCHMARK(BM_JwtDecode);

// During a key change: a token of the previous key fails the current one first.
void BM_JwtDecodePreviousKey(benchmark::State& state) {
  const std::string previous = "the previous benchmark key, 32 bytes+";
  // The order matters: the token is signed with the second key, so the first attempt has to fail
  // before the matching key is reached.
  const std::string_view keys[] = {kSecret, previous};
  std::string token = *sess::jwt::Encode(SessionPayload(), previous);
  for (auto _ : state)
    benchmark::DoNotOptimize(sess::jwt::Decode(token, keys));
}
BENCHMARK(BM_JwtDecodePreviousKey);

// An empty cookie stands for a first visit and adds no Cookie header. Request, recorder, Req and
// Res are built anew in each pass, so that headers written by one pass do not pile up in the next;
// the time reported therefore includes building them.
void RunMiddleware(benchmark::State& state, const std::string& cookie) {
  sess::Secret = kSecret;
  for (auto _ : state) {
    http::Request request;
    request.method = "GET";
    request.target = request.path = "/";
    request.pattern = "/{$}";
    if (!cookie.empty()) request.header.Add("Cookie", cookie);
    http::ResponseRecorder w;
    vorn::Req req;
    req.Construct(request);
    vorn::Res res;
    res.Construct(w, request);
    benchmark::DoNotOptimize(sess::Middleware(req, res));
  }
}

void BM_SessionMiddlewareWithToken(benchmark::State& state) {
  // The token is signed once, while the argument is built, so its cost stays out of the loop and
  // each pass presents the same cookie.
  RunMiddleware(state, "VornToken=" + *sess::jwt::Encode(SessionPayload(), kSecret));
}
BENCHMARK(BM_SessionMiddlewareWithToken);

void BM_SessionMiddlewareFirstVisit(benchmark::State& state) {
  RunMiddleware(state, "");
}
BENCHMARK(BM_SessionMiddlewareFirstVisit);

// Times both directions together: the record is filled once, then each pass writes it as JSON and
// reads that text into a fresh Sess, so nothing is left over from the pass before.
void BM_SessionJsonRoundTrip(benchmark::State& state) {
  sess::Sess record;
  record.User_id = 1042;
  record.User_name = "Ann Example";
  record.Roles = {"Admin", "Everyone"};
  record.Expires = encoding::LocalNow();
  for (auto _ : state) {
    std::string json = *encoding::Marshal(record);
    sess::Sess back;
    benchmark::DoNotOptimize(encoding::Unmarshal(json, back));
  }
}
BENCHMARK(BM_SessionJsonRoundTrip);

}  // namespace
