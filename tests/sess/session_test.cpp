/*
 * Runs single requests through the session middleware and checks what each leaves behind: printed
 * lines, Set-Cookie lines and the record in the context. Run wires up the request, the recorder
 * and the output capture; Signed and SignedWithHeader make incoming tokens, and PayloadOf opens
 * outgoing ones. A usable token restores its user, an unusable one yields a guest and a printed
 * reason, and either way a new cookie goes out. The last tests leave the middleware aside and
 * check how the signing keys are taken from configuration.
 */
#include "pkg/sess/session.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <string>
#include <vector>

#include "pkg/encoding/time.hpp"
#include "pkg/http/recorder.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sess/base64/base64url.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "pkg/sess/middleware.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kSecret = "0123456789abcdef0123456789abcdef-test";
const std::string kAnnAdmin = R"({"User_id":5,"User_name":"Ann","Roles":["Admin"]})";

// One request through the session middleware: what it printed, the cookies it set, and the
// record it left in the context.
struct Outcome {
  std::string printed;
  std::vector<std::string> set_cookies;
  sess::Sess session;
  std::string body;
};

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    sess::Secret = kSecret;
    sess::PreviousSecret.clear();
    sess::TokenName = "VornToken";
  }
  void TearDown() override { sess::PreviousSecret.clear(); }

  // Each element becomes its own Cookie header line, so a test can put several cookies on one line
  // or spread them over more.
  Outcome Run(const std::vector<std::string>& cookie_lines) {
    http::Request request;
    request.method = "GET";
    request.target = "/";
    request.path = "/";
    request.pattern = "/{$}";
    for (const std::string& line : cookie_lines)
      request.header.Add("Cookie", line);
    http::ResponseRecorder w;
    vorn::Req req;
    req.Construct(request);
    vorn::Res res;
    res.Construct(w, request);

    // Capturing has to begin before the middleware runs and end after the drain, or late lines
    // would be lost or show up in the next capture.
    testing::internal::CaptureStdout();
    bool go_on = sess::Middleware(req, res);
    Outcome out;
    logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
    out.printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(go_on);
    for (auto line : w.header().Values("Set-Cookie"))
      out.set_cookies.emplace_back(line);
    const sess::Sess* stored = req.Ctx["Sess"].AsRecord<sess::Sess>();
    EXPECT_NE(stored, nullptr);
    // EXPECT does not stop the function, so the null case still has to be guarded here.
    if (stored != nullptr) out.session = *stored;
    out.body = w.Body();
    return out;
  }

  Outcome RunWithToken(const std::string& token) { return Run({"VornToken=" + token}); }

  static std::string Signed(const std::string& payload, const std::string& key = kSecret) {
    return *sess::jwt::Encode(payload, key);
  }

  // A token signed with the secret under a header of the test's choosing.
  static std::string SignedWithHeader(const std::string& header, const std::string& payload) {
    // Built by hand because Encode writes a fixed header; the signature is right, so just the
    // header can be the reason for a refusal.
    std::string input = sess::base64::EncodeURL(header) + "." + sess::base64::EncodeURL(payload);
    unsigned char mac[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return input + "." +
           sess::base64::EncodeURL(std::string_view(reinterpret_cast<char*>(mac), length));
  }

  // The payload of the token in a Set-Cookie line, verified with the secret.
  static std::string PayloadOf(const std::string& set_cookie) {
    std::string prefix = "VornToken=";
    EXPECT_EQ(set_cookie.substr(0, prefix.size()), prefix);
    // For "VornToken=abc; Path=/" the prefix is 10 long and the semicolon is at 13, so 3
    // characters are taken. Without a semicolon the count is huge and substr stops at the end of
    // the line.
    std::string token = set_cookie.substr(prefix.size(), set_cookie.find(';') - prefix.size());
    // Checks with the current key alone, so success also proves which key signed the cookie.
    auto payload = sess::jwt::Decode(token, kSecret);
    EXPECT_TRUE(payload) << set_cookie;
    return payload ? *payload : "";
  }

  static std::string InstantText(std::chrono::system_clock::time_point t) {
    return *encoding::FormatRFC3339(tmpl::Instant::Local(t));
  }

  static void ExpectGuest(const sess::Sess& s) {
    EXPECT_EQ(s.User_id, 0);
    EXPECT_EQ(s.User_name, "Guest");
    EXPECT_EQ(s.Roles, (std::vector<std::string>{"Guest", "Everyone"}));
  }

  // The record's expiry lies one session span after some moment in [before, after].
  static void ExpectFreshExpiry(const sess::Sess& s, std::chrono::system_clock::time_point before,
                                std::chrono::system_clock::time_point after) {
    // Callers take before ahead of Run and after behind it; the exact moment is unknown, so a
    // range is checked instead of a value.
    EXPECT_GE(s.Expires.time, before + sess::Expires);
    EXPECT_LE(s.Expires.time, after + sess::Expires);
  }
};

TEST_F(Session, FirstVisitGetsOneGuestCookieAndPrintsNothing) {
  auto before = std::chrono::system_clock::now();
  Outcome out = Run({});
  auto after = std::chrono::system_clock::now();
  EXPECT_EQ(out.printed, "");
  ASSERT_EQ(out.set_cookies.size(), 1u);
  ExpectGuest(out.session);
  ExpectFreshExpiry(out.session, before, after);

  std::string payload = PayloadOf(out.set_cookies[0]);
  // The whole text is compared, so member order and the absence of spaces count; the expiry is
  // formatted from the stored record, which ties cookie and context together.
  EXPECT_EQ(payload,
            R"({"User_id":0,"User_name":"Guest","Roles":["Guest","Everyone"],"Expires":")" +
                *encoding::FormatRFC3339(out.session.Expires) + "\"}");
  const std::string tail = "; HttpOnly; Secure; SameSite=Strict";
  EXPECT_NE(out.set_cookies[0].find("; Path=/; Expires="), std::string::npos);
  EXPECT_EQ(out.set_cookies[0].substr(out.set_cookies[0].size() - tail.size()), tail);
}

struct RejectedCase {
  const char* name;
  std::string cookie_line;
  std::string printed;
};

TEST_F(Session, UnusableTokensGiveAGuestAndSayWhy) {
  std::string good = Signed(kAnnAdmin);
  std::string head_and_payload = good.substr(0, good.rfind('.'));
  // A token that fails to decode prints "jwt decode error", while one whose payload does not fit
  // the record prints "jwt to session error". The ERROR text ends without a line break, so the
  // next message follows directly. In the partly read case the name and roles are fine and just
  // Expires is bad, yet none of them may survive.
  const RejectedCase cases[] = {
      {"empty value", "VornToken=", "jwt decode error\n"},
      {"not a token", "VornToken=garbage", "jwt decode error\n"},
      {"foreign key", "VornToken=" + Signed(R"({"User_name":"Ann"})", "another key entirely"),
       "jwt decode error\n"},
      {"star in the signature", "VornToken=" + head_and_payload + ".ab*d",
       "ERROR: illegal base64 data at input byte 2jwt decode error\n"},
      {"changed payload", "VornToken=" + head_and_payload + "x." + good.substr(good.rfind('.') + 1),
       "jwt decode error\n"},
      {"payload is not JSON", "VornToken=" + Signed("not json"), "jwt to session error\n"},
      {"wrong member type", "VornToken=" + Signed(R"({"User_id":"5"})"), "jwt to session error\n"},
      {"partly read payload grants nothing",
       "VornToken=" + Signed(R"({"User_name":"Ann","Roles":["Admin"],"Expires":"soon"})"),
       "jwt to session error\n"},
      {"payload is an array", "VornToken=" + Signed("[1]"), "jwt to session error\n"},
      {"fourth segment", "VornToken=" + good + ".x", "jwt decode error\n"},
      {"padded signature", "VornToken=" + good + "=",
       "ERROR: illegal base64 data at input byte 43jwt decode error\n"},
      {"header naming HS512", "VornToken=" + SignedWithHeader(R"({"alg":"HS512"})", kAnnAdmin),
       "jwt decode error\n"},
      {"header with a key id",
       "VornToken=" + SignedWithHeader(R"({"alg":"HS256","kid":"../k"})", kAnnAdmin),
       "jwt decode error\n"},
  };
  for (const auto& c : cases) {
    Outcome out = Run({c.cookie_line});
    EXPECT_EQ(out.printed, c.printed) << c.name;
    ExpectGuest(out.session);
    ASSERT_EQ(out.set_cookies.size(), 1u) << c.name;
    // The prefix stops before Expires, whose value changes from run to run.
    const std::string guest = R"({"User_id":0,"User_name":"Guest","Roles":["Guest","Everyone"],)";
    EXPECT_EQ(PayloadOf(out.set_cookies[0]).substr(0, guest.size()), guest) << c.name;
  }
}

TEST_F(Session, TokenForAnnAdminRestoresExactlyThat) {
  auto future = InstantText(std::chrono::system_clock::now() + 1h);
  Outcome out = RunWithToken(
      Signed(R"({"User_id":42,"User_name":"Ann","Roles":["Admin"],"Expires":")" + future + "\"}"));
  EXPECT_EQ(out.printed, "");
  EXPECT_EQ(out.session.User_id, 42);
  EXPECT_EQ(out.session.User_name, "Ann");
  // Restoring takes the role list as the token has it; Everyone is not added, unlike in LogIn.
  EXPECT_EQ(out.session.Roles, std::vector<std::string>{"Admin"});
  EXPECT_TRUE(out.session.HasRole("Admin"));
  EXPECT_FALSE(out.session.HasRole("Everyone"));
  EXPECT_FALSE(out.session.HasRole("Guest"));
}

TEST_F(Session, ExpiredTokenIsAGuest) {
  auto past = InstantText(std::chrono::system_clock::now() - 1s);
  Outcome out = RunWithToken(
      Signed(R"({"User_id":9,"User_name":"Ann","Roles":["Admin"],"Expires":")" + past + "\"}"));
  EXPECT_EQ(out.printed, "session expired\n");
  ExpectGuest(out.session);
}

TEST_F(Session, ValidTokenIsReissuedWithAFreshExpiry) {
  auto incoming = std::chrono::system_clock::now() + 10h;
  auto before = std::chrono::system_clock::now();
  Outcome out = RunWithToken(
      Signed(R"({"User_id":3,"User_name":"Bo","Expires":")" + InstantText(incoming) + "\"}"));
  auto after = std::chrono::system_clock::now();
  EXPECT_EQ(out.printed, "");
  EXPECT_EQ(out.session.User_name, "Bo");
  // Roles absent: the defaults stand.
  EXPECT_EQ(out.session.Roles, (std::vector<std::string>{"Guest", "Everyone"}));
  ExpectFreshExpiry(out.session, before, after);
  ASSERT_EQ(out.set_cookies.size(), 1u);
  std::string payload = PayloadOf(out.set_cookies[0]);
  // The old expiry must be gone from the new token, or the session would still end at the incoming
  // time.
  EXPECT_EQ(payload.find(InstantText(incoming)), std::string::npos) << payload;
  EXPECT_NE(payload.find(*encoding::FormatRFC3339(out.session.Expires)), std::string::npos);
}

TEST_F(Session, EmptyObjectAndNullRestoreNothing) {
  // None of these has a known member: names match case-sensitively, so user_name is not User_name.
  // That is no error, and a missing Expires does not count as expired, hence no printed line.
  for (const char* payload : {"{}", "null", R"({"Unknown":1,"user_name":"x"})"}) {
    Outcome out = RunWithToken(Signed(payload));
    EXPECT_EQ(out.printed, "") << payload;
    ExpectGuest(out.session);
  }
}

TEST_F(Session, RolesReplaceTheDefaultsWhole) {
  // An empty list and null both replace the defaults, in contrast to an absent member, which keeps
  // them.
  Outcome none = RunWithToken(Signed(R"({"Roles":[]})"));
  EXPECT_TRUE(none.session.Roles.empty());
  EXPECT_FALSE(none.session.HasRole("Everyone"));
  Outcome nulled = RunWithToken(Signed(R"({"Roles":null})"));
  EXPECT_TRUE(nulled.session.Roles.empty());
  // A null list stays null in the reissued token and is not turned into [].
  EXPECT_NE(PayloadOf(nulled.set_cookies[0]).find(R"("Roles":null)"), std::string::npos);
}

TEST_F(Session, FirstOfDuplicateCookiesDecides) {
  std::string ann = Signed(R"({"User_name":"Ann"})");
  // Three cookies of the same name over two header lines; the bad ones would print an error if
  // they were read.
  Outcome out = Run({"VornToken=" + ann + "; VornToken=garbage", "VornToken=more"});
  EXPECT_EQ(out.printed, "");
  EXPECT_EQ(out.session.User_name, "Ann");
}

TEST_F(Session, TokenNameIsASetting) {
  sess::TokenName = "Other";
  // The valid VornToken cookie no longer counts, as the middleware looks for the new name.
  Outcome out = Run({"VornToken=" + Signed(R"({"User_name":"Ann"})")});
  ExpectGuest(out.session);
  ASSERT_EQ(out.set_cookies.size(), 1u);
  EXPECT_EQ(out.set_cookies[0].substr(0, 6), "Other=");
}

TEST_F(Session, HasRoleComparesBytesExactly) {
  Outcome out = Run({});
  EXPECT_TRUE(out.session.HasRole("Everyone"));
  EXPECT_TRUE(out.session.HasRole("Guest"));
  for (const char* other : {"everyone", "EVERYONE", "Everyone ", " Everyone", "Every", ""}) {
    EXPECT_FALSE(out.session.HasRole(other)) << other;
  }
}

TEST_F(Session, TheContextHoldsACopy) {
  http::Request request;
  request.target = request.path = "/";
  request.pattern = "/{$}";
  http::ResponseRecorder w;
  vorn::Req req;
  req.Construct(request);
  vorn::Res res;
  res.Construct(w, request);
  // Run is not used, because the request and the recorder must stay alive after the middleware
  // returns.
  ASSERT_TRUE(sess::Middleware(req, res));

  // A handler changes its own copy and saves it: one more cookie, the first one unchanged.
  sess::Sess changed = *req.Ctx["Sess"].AsRecord<sess::Sess>();
  changed.User_name = "Changed";
  // Save on the copy still reaches the response: it adds a second cookie line, while the record in
  // the context stays a guest.
  changed.Save();
  EXPECT_EQ(req.Ctx["Sess"].AsRecord<sess::Sess>()->User_name, "Guest");
  auto lines = w.header().Values("Set-Cookie");
  ASSERT_EQ(lines.size(), 2u);
  // The "Roles" that follows makes this match the user name, as Guest also occurs among the roles.
  EXPECT_NE(PayloadOf(std::string(lines[0])).find("\"Guest\",\"Roles\""), std::string::npos);
  EXPECT_NE(PayloadOf(std::string(lines[1])).find("\"Changed\""), std::string::npos);
}

TEST_F(Session, ReissuedTokenRestoresTheSameRecord) {
  auto future = InstantText(std::chrono::system_clock::now() + 1h);
  Outcome first = RunWithToken(
      Signed(R"({"User_id":-7,"User_name":"Zoë <z>","Roles":["Admin","Editor"],"Expires":")" +
             future + "\"}"));
  std::string line = first.set_cookies.at(0);
  // Cuts the line at the first semicolon, which leaves name=token, the form a Cookie header takes.
  Outcome second = Run({line.substr(0, line.find(';'))});
  EXPECT_EQ(second.printed, "");
  EXPECT_EQ(second.session.User_id, -7);
  EXPECT_EQ(second.session.User_name, "Zoë <z>");
  EXPECT_EQ(second.session.Roles, (std::vector<std::string>{"Admin", "Editor"}));
}

TEST_F(Session, GuestPayloadInAFixedZone) {
  // The Expires text is written in the local zone with its offset.
  setenv("TZ", "XYZ-01:00", 1);
  tzset();
  Outcome out = Run({});
  std::string payload = PayloadOf(out.set_cookies.at(0));
  unsetenv("TZ");
  tzset();
  // A POSIX TZ offset counts westward, so XYZ-01:00 is one hour east of UTC. The last 8 characters
  // are the six of +01:00, a quote and a brace.
  EXPECT_EQ(payload.substr(payload.size() - 8), "+01:00\"}") << payload;
}

TEST_F(Session, PreviousKeyTokenIsAcceptedAndReissuedWithTheCurrentKey) {
  const std::string previous = "the key before this one, 32 bytes or more";
  const std::string retired = "a key retired two changes ago, 32 bytes";
  std::string ann = Signed(R"({"User_id":8,"User_name":"Ann","Roles":["Admin"]})", previous);

  // From here tokens are accepted under either key, but new ones are still signed with the current
  // one.
  sess::PreviousSecret = previous;
  Outcome out = RunWithToken(ann);
  EXPECT_EQ(out.printed, "");
  EXPECT_EQ(out.session.User_name, "Ann");
  ASSERT_EQ(out.set_cookies.size(), 1u);
  EXPECT_NE(PayloadOf(out.set_cookies[0]).find(R"("User_name":"Ann")"), std::string::npos);

  Outcome neither = RunWithToken(Signed(R"({"User_name":"Ann"})", retired));
  EXPECT_EQ(neither.printed, "jwt decode error\n");
  ExpectGuest(neither.session);

  // Once the previous key is dropped, its tokens are foreign.
  sess::PreviousSecret.clear();
  Outcome dropped = RunWithToken(ann);
  EXPECT_EQ(dropped.printed, "jwt decode error\n");
  ExpectGuest(dropped.session);
}

TEST(SessSecret, PreviousKeyFromConfiguration) {
  std::string long_enough(32, 'p');
  ASSERT_TRUE(sess::UsePreviousSecret(long_enough.c_str(), "VORN_SECRET_PREVIOUS"));
  EXPECT_EQ(sess::PreviousSecret, long_enough);

  // A refused key leaves the stored one as it was; the message gives the length of the text, 5
  // bytes here.
  auto short_key = sess::UsePreviousSecret("short", "VORN_SECRET_PREVIOUS");
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().message,
            "VORN_SECRET_PREVIOUS must hold at least 32 bytes, it holds 5");
  EXPECT_EQ(sess::PreviousSecret, long_enough);

  // A null pointer stands for a setting that is absent: the call succeeds and drops the previous
  // key, whereas a null main secret leads to a random one.
  ASSERT_TRUE(sess::UsePreviousSecret(nullptr, "VORN_SECRET_PREVIOUS"));
  EXPECT_EQ(sess::PreviousSecret, "");
}

TEST(SessSecret, FromConfiguration) {
  // 32 bytes is the smallest accepted length, so this key sits on the boundary.
  std::string long_enough(32, 'k');
  auto given = sess::UseSecret(long_enough.c_str(), "VORN_SECRET");
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, sess::SecretSource::kGiven);
  EXPECT_EQ(sess::Secret, long_enough);

  auto short_key = sess::UseSecret("short-secret-value", "VORN_SECRET");
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().message, "VORN_SECRET must hold at least 32 bytes, it holds 18");
  // The message may name the setting and the length, 18 here, but must not contain the secret
  // itself.
  EXPECT_EQ(short_key.error().message.find("short-secret-value"), std::string::npos);
  EXPECT_EQ(sess::Secret, long_enough);  // unchanged

  EXPECT_FALSE(sess::UseSecret("", "VORN_SECRET"));
}

TEST(SessSecret, RandomWhenNotConfigured) {
  auto first = sess::UseSecret(nullptr, "VORN_SECRET");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, sess::SecretSource::kRandom);
  // Copied, because the next call replaces sess::Secret with a new random key.
  std::string key = sess::Secret;
  EXPECT_EQ(key.size(), 32u);
  ASSERT_TRUE(sess::UseSecret(nullptr, "VORN_SECRET"));
  EXPECT_NE(sess::Secret, key);
}

}  // namespace
