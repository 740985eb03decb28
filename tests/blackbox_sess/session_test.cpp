// Sessions and route permissions as a browser meets them: the real program, its session
// cookie, what it prints for each kind of token, and the home route's role check.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pkg/encoding/time.hpp"
#include "pkg/sess/base64/base64url.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Program;
using testsupport::TempDir;

// The program gets this key through VORN_SECRET, and the tests sign and decode with the same one.
// It must keep at least 32 bytes, or the program refuses to start.
const std::string kSecret = "black-box-session-key-0123456789abcdef";
// A guest payload up to the comma before its expiry. The expiry differs with each request, so
// tests compare only this part.
const std::string kGuestPrefix =
    R"({"User_id":0,"User_name":"Guest","Roles":["Guest","Everyone"],)";
// A cookie that always prints one known text that no test case prints (a bad base64 byte at
// position 77), sent after a request to mark the end of what that request printed.
const std::string kMarkerCookie = "Cookie: VornToken=a.b." + std::string(77, 'A') + "*";
// No newline at the end: the program prints "jwt decode error" right after this text on the same
// line. The number must stay different from those in the test cases, or Get would cut the output
// too early.
const std::string kMarker = "ERROR: illegal base64 data at input byte 77";

// The payload is signed as it stands, so a test can give the program a correctly signed token with
// an odd or incomplete content. Passing another key makes a token that is foreign to the program.
std::string Signed(const std::string& payload, const std::string& key = kSecret) {
  return *sess::jwt::Encode(payload, key);
}

std::string InstantText(std::chrono::system_clock::time_point t) {
  return *encoding::FormatRFC3339(tmpl::Instant::Local(t));
}

// The token of the one VornToken Set-Cookie header, or empty text.
std::string TokenOf(const testsupport::Response& r) {
  // With "VornToken=abc; Path=/" the semicolon is at 13 and the prefix is 10 long, which leaves
  // the 3 characters "abc". Without a semicolon the count is huge and substr stops at the end of
  // the line.
  std::string line = r.Get("Set-Cookie");
  const std::string prefix = "VornToken=";
  if (line.compare(0, prefix.size(), prefix) != 0) return {};
  return line.substr(prefix.size(), line.find(';') - prefix.size());
}

// The lines of printed that the session layer writes; the page handler may print its own
// (a page that fails to render), which these tests do not judge.
std::string SessionLines(const std::string& printed) {
  std::string kept;
  std::size_t start = 0;
  while (start < printed.size()) {
    // Each piece keeps its newline, so the result can be compared with the printed text exactly. A
    // last line without one is taken as far as it goes.
    std::size_t end = printed.find('\n', start);
    std::string line =
        printed.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    start = end == std::string::npos ? printed.size() : end + 1;
    // "jwt decode error" is searched for inside the line, because an "ERROR: " text without a
    // newline may stand before it. The other two messages have to be the whole line.
    if (line.rfind("ERROR: ", 0) == 0 || line.find("jwt decode error\n") != std::string::npos ||
        line == "jwt to session error\n" || line == "session expired\n") {
      kept += line;
    }
  }
  return kept;
}

// The home route ran: the permissions middleware let the request through. The page itself
// may fail to render in a bare test directory (500), which is the page's business.
bool ReachedHome(const testsupport::Response& r) {
  // A 403 or the refusal text means the request was stopped before the page, and a request without
  // a complete answer does not count either.
  return r.complete && r.status != 403 && r.body != "No Access";
}

// Where the page rendered, it names the session's user.
void ExpectPageNames(const testsupport::Response& r, const std::string& user) {
  if (r.status == 200) {
    EXPECT_NE(r.body.find(user), std::string::npos) << r.body;
  }
}

// Decodes with kSecret, so it also proves which key signed the cookie. A missing or foreign token
// gives a placeholder that matches no expected payload and reads well in a failure message.
std::string PayloadOf(const testsupport::Response& r) {
  auto payload = sess::jwt::Decode(TokenOf(r), kSecret);
  return payload ? *payload : "<no valid token>";
}

// The tests share one running program, and its output keeps growing through the suite. A test that
// wants to know what its own request printed must go through Get.
class Sessions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    testsupport::MakeAppSkeleton(dir_->path());
    testsupport::WriteFile(dir_->path() + "/app/pub/site.txt", "static text\n");
    vorn_ = testsupport::StartServing(VORN_BINARY, dir_->path(), port_, {},
                                      std::vector<std::string>{"VORN_SECRET=" + kSecret});
    ASSERT_TRUE(vorn_);
  }
  static void TearDownTestSuite() {
    if (vorn_) {
      // The key is never shown.
      EXPECT_EQ(vorn_->Stdout().find(kSecret), std::string::npos);
      EXPECT_EQ(vorn_->Stderr().find(kSecret), std::string::npos);
      vorn_->Signal(SIGTERM);
      vorn_->Wait();
    }
    vorn_.reset();
    dir_.reset();
  }

  // Sends one request and returns it with everything the program printed because of it.
  testsupport::Response Get(const std::string& path, const std::vector<std::string>& headers,
                            std::string& printed) {
    // Output before this point belongs to earlier requests and is cut off below.
    std::size_t before = vorn_->Stdout().size();
    testsupport::Response r = testsupport::Get(port_, path, headers);
    // Printed text reaches the test with a delay and a request may print nothing, so waiting for
    // its output could not tell silence from lateness. This second request always prints a known
    // line, and once that has arrived, what came before it is the first request's share.
    testsupport::Get(port_, "/", {kMarkerCookie});
    // The marker request's whole line, so that none of it lands in the next request's share.
    const std::string marker_line = kMarker + "jwt decode error\n";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::string out = vorn_->Stdout().substr(before);
    // Polls until the marker line is there or 10 seconds have passed. The output is fetched again
    // on each round because it is still growing.
    while (out.find(marker_line) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      out = vorn_->Stdout().substr(before);
    }
    EXPECT_NE(out.find(marker_line), std::string::npos) << "the marker request printed nothing";
    // Cut where the marker begins, then reduced to the session layer's lines. If the marker never
    // came, find gives npos and all of the output is kept, after the failure recorded above.
    printed = SessionLines(out.substr(0, out.find(kMarker)));
    return r;
  }

  testsupport::Response GetWithToken(const std::string& token, std::string& printed) {
    return Get("/", {"Cookie: VornToken=" + token}, printed);
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<Program> vorn_;
  static inline int port_ = 0;
};

TEST_F(Sessions, FirstVisitGetsOneGuestCookie) {
  std::string printed;
  // Taken before the request, so that it is a true lower bound for the expiry checked at the end.
  auto before = std::chrono::system_clock::now();
  auto r = Get("/", {}, printed);
  ASSERT_TRUE(ReachedHome(r));
  EXPECT_EQ(printed, "");
  ExpectPageNames(r, "Guest");
  ASSERT_EQ(r.Count("Set-Cookie"), 1);
  std::string line = r.Get("Set-Cookie");
  const std::string tail = "; HttpOnly; Secure; SameSite=Strict";
  EXPECT_NE(line.find("; Path=/; Expires="), std::string::npos) << line;
  // Compared at the very end of the header, so an attribute added or moved after these would fail
  // too.
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;

  std::string payload = PayloadOf(r);
  ASSERT_EQ(payload.substr(0, kGuestPrefix.size()), kGuestPrefix) << payload;
  // "Expires":"<RFC 3339>"} one session span (24 h) after the request.
  const std::string key = R"("Expires":")";
  std::size_t at = payload.find(key);
  ASSERT_NE(at, std::string::npos);
  // What follows the key is the time, a closing quote and a closing brace. The 2 takes off those
  // last two characters.
  std::string text = payload.substr(at + key.size(), payload.size() - at - key.size() - 2);
  auto expires = encoding::ParseRFC3339(text);
  ASSERT_TRUE(expires) << text;
  // The session's start lies somewhere between the two clock readings. The second of slack on
  // either side allows for a fraction lost when the time is written as text.
  EXPECT_GE(expires->time, before + 24h - 1s);
  EXPECT_LE(expires->time, std::chrono::system_clock::now() + 24h + 1s);
}

struct TokenCase {
  const char* name;
  std::string cookie;   // the whole Cookie header value
  std::string printed;  // what the program prints for it
  bool reaches_home;
  // Looked for only when the request gets through and the page renders with status 200.
  std::string user;
  std::string payload_has;  // in the re-issued token
};

// A token that cannot be used does not refuse the visitor: the request goes on as a guest. Only a
// valid session without a fitting role gets a 403. In each case the answer sets exactly one new
// cookie.
TEST_F(Sessions, EachKindOfToken) {
  auto later = InstantText(std::chrono::system_clock::now() + 2h);
  auto past = InstantText(std::chrono::system_clock::now() - 1min);
  std::string bo =
      Signed(R"({"User_id":12,"User_name":"Bo","Roles":["Everyone"],"Expires":")" + later + "\"}");
  // Header and payload without the signature, which is the part after the last dot. A case below
  // adds a signature that is not base64, and since its first character is the bad one, the message
  // names byte 0.
  std::string bo_head = bo.substr(0, bo.rfind('.'));
  // The cases also fix some finer rules: a token without an expiry is not treated as expired, role
  // names are compared with their case, and of two VornToken cookies the first one counts.
  const TokenCase cases[] = {
      {"valid user", "VornToken=" + bo, "", true, "Bo", R"({"User_id":12,"User_name":"Bo")"},
      {"empty value", "VornToken=", "jwt decode error\n", true, "Guest", kGuestPrefix},
      {"foreign key",
       "VornToken=" + Signed(R"({"User_name":"Bo","Roles":["Everyone"]})", "some other key"),
       "jwt decode error\n", true, "Guest", kGuestPrefix},
      {"corrupt signature segment", "VornToken=" + bo_head + ".*bad",
       "ERROR: illegal base64 data at input byte 0jwt decode error\n", true, "Guest", kGuestPrefix},
      {"payload of another form", "VornToken=" + Signed(R"({"Roles":"Admin"})"),
       "jwt to session error\n", true, "Guest", kGuestPrefix},
      {"expired token",
       "VornToken=" + Signed(R"({"User_id":12,"User_name":"Bo","Expires":")" + past + "\"}"),
       "session expired\n", true, "Guest", kGuestPrefix},
      {"empty object", "VornToken=" + Signed("{}"), "", true, "Guest", kGuestPrefix},
      {"Ann the Admin only",
       "VornToken=" + Signed(R"({"User_id":1,"User_name":"Ann","Roles":["Admin"],"Expires":")" +
                             later + "\"}"),
       "", false, "Ann", R"({"User_id":1,"User_name":"Ann","Roles":["Admin"],)"},
      {"lower-case role", "VornToken=" + Signed(R"({"User_name":"Cy","Roles":["everyone"]})"), "",
       false, "Cy", R"("User_name":"Cy","Roles":["everyone"])"},
      {"other cookies around it", "a=1; VornToken=" + bo + "; VornToken=garbage", "", true, "Bo",
       R"("User_name":"Bo")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    auto r = Get("/", {"Cookie: " + c.cookie}, printed);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(printed, c.printed);
    if (c.reaches_home) {
      EXPECT_TRUE(ReachedHome(r)) << r.status << " " << r.body;
      ExpectPageNames(r, c.user);
    } else {
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.body, "No Access");
    }
    // Checked for refused requests as well: the session is issued again before the role check
    // turns the request away.
    ASSERT_EQ(r.Count("Set-Cookie"), 1);
    EXPECT_NE(PayloadOf(r).find(c.payload_has), std::string::npos) << PayloadOf(r);
  }
}

TEST_F(Sessions, RefusalIsExactlyNoAccess) {
  std::string printed;
  auto r = GetWithToken(Signed(R"({"User_name":"Ann","Roles":["Admin"]})"), printed);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "No Access");
  // "No Access" is 9 bytes, so not even a newline may follow it.
  EXPECT_EQ(r.Get("Content-Length"), "9");
}

TEST_F(Sessions, ReissuedTokenCarriesAFreshExpiryNotTheIncomingOne) {
  // Three hours is far from the 24-hour span of a new token, so an expiry copied from the incoming
  // token would show up in the search below.
  auto incoming = InstantText(std::chrono::system_clock::now() + 3h);
  std::string printed;
  // The token names no roles, yet the session made from it gets into the home route in the second
  // request.
  auto r = GetWithToken(Signed(R"({"User_id":5,"User_name":"Di","Expires":")" + incoming + "\"}"),
                        printed);
  EXPECT_EQ(printed, "");
  std::string payload = PayloadOf(r);
  EXPECT_EQ(payload.find(incoming), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("User_name":"Di")"), std::string::npos) << payload;

  // The re-issued cookie works as the next request's session.
  auto again = GetWithToken(TokenOf(r), printed);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(ReachedHome(again));
  ExpectPageNames(again, "Di");
  EXPECT_NE(PayloadOf(again).find(R"("User_name":"Di")"), std::string::npos);
}

TEST_F(Sessions, RequestsOutsideTheRoutesGetNoSession) {
  // An unknown path, a static file and a missing static file. The garbage token would make the
  // session layer print a decode error, so silence shows that it never looked at the cookie.
  for (std::string path : {"/elsewhere", "/app/pub/site.txt", "/app/pub/missing.txt"}) {
    SCOPED_TRACE(path);
    std::string printed;
    auto r = Get(path, {"Cookie: VornToken=garbage"}, printed);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.Count("Set-Cookie"), 0);
    EXPECT_EQ(printed, "");
  }
}

// Start-up handling of the signing key.
struct KeyCase {
  const char* name;
  std::vector<std::string> env;
  int exit_status;  // -1: serves
  // For a refused start this is the whole message after the timestamp, not just a part of it. It
  // is not used when the program serves.
  std::string stderr_has;
  // Looked for in the output only when the program serves.
  std::string stdout_has;
};

TEST(SessionKey, StartUp) {
  // The short value is 22 bytes long whatever its words say, which is the number in the messages.
  // An empty value is an error, while an unset one leads to a random key.
  const KeyCase cases[] = {
      {"too short",
       {"VORN_SECRET=only-twenty-bytes-long"},
       1,
       "VORN_SECRET must hold at least 32 bytes, it holds 22\n",
       ""},
      {"empty", {"VORN_SECRET="}, 1, "VORN_SECRET must hold at least 32 bytes, it holds 0\n", ""},
      {"previous key too short",
       {"VORN_SECRET=" + kSecret, "VORN_SECRET_PREVIOUS=only-twenty-bytes-long"},
       1,
       "VORN_SECRET_PREVIOUS must hold at least 32 bytes, it holds 22\n",
       ""},
      {"trusted origin without a scheme",
       {"VORN_SECRET=" + kSecret, "VORN_TRUSTED_ORIGINS=https://ok.test, shop.example"},
       1,
       "VORN_TRUSTED_ORIGINS: invalid origin \"shop.example\": scheme is required\n",
       ""},
      {"unset",
       {},
       -1,
       "",
       "VORN_SECRET is not set: using a random session key, sessions will not survive a "
       "restart\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testsupport::MakeAppSkeleton(dir.path());
    std::vector<std::string> env = c.env;
    // The variable is removed from the test's own environment, since a value inherited from there
    // would turn this case into a normal start.
    if (env.empty()) unsetenv("VORN_SECRET");
    Program vorn(VORN_BINARY, {"0"}, dir.path(), env);
    ASSERT_TRUE(vorn.Started());
    // Here the program has to end by itself, without a signal and without ever announcing that it
    // serves.
    if (c.exit_status >= 0) {
      EXPECT_EQ(vorn.Wait(), c.exit_status);
      std::string err = vorn.Stderr();
      EXPECT_EQ(testsupport::MessageAfterTimestamp(err), c.stderr_has) << err;
      EXPECT_EQ(vorn.Stdout().find("Server Running"), std::string::npos);
      // The message may give the length of a rejected key but must not repeat the key.
      EXPECT_EQ(err.find("only-twenty"), std::string::npos);
      continue;
    }
    int port = testsupport::ServingPort(vorn);
    ASSERT_GT(port, 0) << vorn.Stderr();
    EXPECT_NE(vorn.Stdout().find(c.stdout_has), std::string::npos) << vorn.Stdout();
    auto r = testsupport::Get(port, "/");
    EXPECT_TRUE(ReachedHome(r));
    EXPECT_EQ(r.Count("Set-Cookie"), 1);
    vorn.Signal(SIGTERM);
    vorn.Wait();
  }
}

TEST(SessionKey, TokensDoNotSurviveARestartWithARandomKey) {
  TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  unsetenv("VORN_SECRET");
  std::string token;
  // The first run has no token and receives one. The second sends it to a new process in the same
  // directory, so a key stored there would be noticed: the token would still decode.
  for (int run = 0; run < 2; ++run) {
    Program vorn(VORN_BINARY, {"0"}, dir.path());
    int port = testsupport::ServingPort(vorn);
    ASSERT_GT(port, 0) << vorn.Stderr();
    std::vector<std::string> headers;
    if (!token.empty()) headers.push_back("Cookie: VornToken=" + token);
    auto r = testsupport::Get(port, "/", headers);
    ASSERT_TRUE(ReachedHome(r));
    if (run == 1) {
      // The visitor still gets the page as a guest, so the printed message is what shows that the
      // old token was rejected.
      EXPECT_TRUE(vorn.WaitForStdout("jwt decode error\n", 5s)) << vorn.Stdout();
    }
    token = TokenOf(r);
    vorn.Signal(SIGTERM);
    vorn.Wait();
  }
}

// A key change in progress and the cross-origin settings, as the program reads them.
TEST(SessionKey, PreviousKeyAndTrustedOrigins) {
  const std::string previous = "the key before this one, 32 bytes or more";
  TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  Program vorn(VORN_BINARY, {"0"}, dir.path(),
               {"VORN_SECRET=" + kSecret, "VORN_SECRET_PREVIOUS=" + previous,
                "VORN_TRUSTED_ORIGINS=https://partner.test"});
  int port = testsupport::ServingPort(vorn);
  ASSERT_GT(port, 0) << vorn.Stderr();

  auto later = InstantText(std::chrono::system_clock::now() + 1h);
  // The token is signed with the previous key only. PayloadOf decodes with the current one, so
  // finding the same user there proves both that the old token was accepted and that its
  // replacement carries the new signature.
  auto r = testsupport::Get(
      port, "/",
      {"Cookie: VornToken=" +
       Signed(R"({"User_id":3,"User_name":"Ed","Roles":["Everyone"],"Expires":")" + later + "\"}",
              previous)});
  EXPECT_TRUE(ReachedHome(r));
  EXPECT_NE(PayloadOf(r).find(R"("User_name":"Ed")"), std::string::npos) << PayloadOf(r);

  struct Post {
    const char* name;
    std::vector<std::string> headers;
    bool refused;
  };
  // A request with neither Origin nor Sec-Fetch-Site does not look like a browser's cross-site
  // form and is let through. With them, only the site itself and the origin listed in the settings
  // may post.
  const Post posts[] = {
      {"no browser headers", {}, false},
      {"same origin", {"Origin: http://localhost"}, false},
      {"other origin", {"Origin: https://attacker.test"}, true},
      {"trusted origin", {"Origin: https://partner.test"}, false},
      {"cross-site", {"Sec-Fetch-Site: cross-site", "Origin: https://attacker.test"}, true},
  };
  for (const Post& p : posts) {
    auto answer = testsupport::Request(port, "POST", "/", p.headers, "x=1");
    ASSERT_TRUE(answer.complete) << p.name;
    if (p.refused) {
      EXPECT_EQ(answer.status, 403) << p.name;
      EXPECT_TRUE(answer.body.starts_with("cross-origin request detected")) << p.name;
      // The refusal comes before the session layer, so a refused request does not get a cookie.
      EXPECT_EQ(answer.Count("Set-Cookie"), 0) << p.name;
    } else {
      EXPECT_TRUE(ReachedHome(answer)) << p.name << ": " << answer.status;
    }
  }
  EXPECT_EQ(vorn.Stdout().find(previous), std::string::npos);
  vorn.Signal(SIGTERM);
  vorn.Wait();
}

// The key change of the README, step 2: an upgraded instance (new key signs, old verifies) and
// one not yet upgraded (old key signs, new verifies) honour each other's tokens; after step 3
// the old key's tokens are foreign.
TEST(SessionKey, InstancesMidwayThroughAKeyChange) {
  const std::string old_key = "the old signing key of the instances, 32+";
  const std::string new_key = "the new signing key of the instances, 32+";
  TempDir dir_a, dir_b, dir_c;
  testsupport::MakeAppSkeleton(dir_a.path());
  testsupport::MakeAppSkeleton(dir_b.path());
  testsupport::MakeAppSkeleton(dir_c.path());
  // Three stages side by side: both keys with the new one signing, both keys with the old one
  // signing, and the new key alone. Each has its own directory, so tokens are the only thing
  // passed between them.
  Program upgraded(VORN_BINARY, {"0"}, dir_a.path(),
                   {"VORN_SECRET=" + new_key, "VORN_SECRET_PREVIOUS=" + old_key});
  Program waiting(VORN_BINARY, {"0"}, dir_b.path(),
                  {"VORN_SECRET=" + old_key, "VORN_SECRET_PREVIOUS=" + new_key});
  Program done(VORN_BINARY, {"0"}, dir_c.path(), {"VORN_SECRET=" + new_key});
  int port_a = testsupport::ServingPort(upgraded);
  int port_b = testsupport::ServingPort(waiting);
  int port_c = testsupport::ServingPort(done);
  ASSERT_GT(port_a, 0) << upgraded.Stderr();
  ASSERT_GT(port_b, 0) << waiting.Stderr();
  ASSERT_GT(port_c, 0) << done.Stderr();

  auto later = InstantText(std::chrono::system_clock::now() + 1h);
  const std::string fay =
      R"({"User_id":6,"User_name":"Fay","Roles":["Everyone"],"Expires":")" + later + "\"}";
  // The token returned here is a new one signed by this instance with the old key, and it is what
  // the upgraded instance gets next.
  auto from_b = testsupport::Get(port_b, "/", {"Cookie: VornToken=" + Signed(fay, old_key)});
  ASSERT_TRUE(ReachedHome(from_b));
  auto at_a = testsupport::Get(port_a, "/", {"Cookie: VornToken=" + TokenOf(from_b)});
  ASSERT_TRUE(ReachedHome(at_a));
  auto on_new_key = sess::jwt::Decode(TokenOf(at_a), new_key);
  ASSERT_TRUE(on_new_key) << "the upgraded instance re-issues with the new key";
  EXPECT_NE(on_new_key->find(R"("User_name":"Fay")"), std::string::npos);

  // The way back: a token signed with the new key goes to the instance that still signs with the
  // old one. It must accept the user and answer with an old-key token.
  auto back_at_b = testsupport::Get(port_b, "/", {"Cookie: VornToken=" + TokenOf(at_a)});
  auto on_old_key = sess::jwt::Decode(TokenOf(back_at_b), old_key);
  ASSERT_TRUE(on_old_key);
  EXPECT_NE(on_old_key->find(R"("User_name":"Fay")"), std::string::npos);

  // After the change: the new key's token counts, the old key's does not.
  auto user_at_c = [&](const std::string& token) {
    auto payload = sess::jwt::Decode(
        TokenOf(testsupport::Get(port_c, "/", {"Cookie: VornToken=" + token})), new_key);
    // Cut before the roles, which leaves just the id and the name. That is enough to tell the user
    // from a guest and leaves out the changing expiry.
    return payload ? payload->substr(0, payload->find(",\"Roles\"")) : "<no valid token>";
  };
  EXPECT_EQ(user_at_c(TokenOf(at_a)), R"({"User_id":6,"User_name":"Fay")");
  // The same user's token signed with the old key counts for nothing here, and the visitor becomes
  // a guest.
  EXPECT_EQ(user_at_c(TokenOf(back_at_b)), R"({"User_id":0,"User_name":"Guest")");
  EXPECT_TRUE(done.WaitForStdout("jwt decode error\n", 5s)) << done.Stdout();
  for (Program* p : {&upgraded, &waiting, &done}) {
    p->Signal(SIGTERM);
    p->Wait();
  }
}

}  // namespace
