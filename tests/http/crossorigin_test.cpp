/*
 * Checks which requests the cross-origin protection lets through and with which message it refuses
 * the others. A fixture registers one trusted origin and one exempt pattern, and a table of header
 * and path combinations is then run against unsafe and safe methods. For unsafe methods, a trusted
 * origin or an exempt pattern overrides a refusal; otherwise Sec-Fetch-Site decides, and Origin is
 * compared with Host only when that header is absent. Separate tests cover the settings, which
 * reject malformed origins and patterns when they are added.
 */
#include "pkg/http/crossorigin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// MakeRequest puts this in every request. An origin counts as the same when its text after the
// scheme equals it, so another port or upper-case letters make it a different one.
constexpr const char* kHost = "example.test";
constexpr const char* kSameOrigin = "https://example.test";
constexpr const char* kOtherOrigin = "https://attacker.test";
constexpr const char* kTrustedOrigin = "https://partner.test";
constexpr const char* kBySiteRefusal = "cross-origin request detected from Sec-Fetch-Site header";
constexpr const char* kByOriginRefusal =
    "cross-origin request detected, and/or browser is out of date: Sec-Fetch-Site is missing, "
    "and Origin does not match Host";

// An empty site or origin leaves the header out altogether, which is not the same as sending it
// empty.
http::Request MakeRequest(const std::string& method, const std::string& path,
                          const std::string& site, const std::string& origin) {
  http::Request req;
  req.method = method;
  req.target = req.path = path;
  req.host = kHost;
  if (!site.empty()) req.header.Add("Sec-Fetch-Site", site);
  if (!origin.empty()) req.header.Add("Origin", origin);
  return req;
}

class CrossOrigin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with half of the
    // settings.
    ASSERT_TRUE(protection_.AddTrustedOrigin(kTrustedOrigin));
    ASSERT_TRUE(protection_.AddExemptPattern("POST /hooks/{name}"));
  }
  http::CrossOriginProtection protection_;
};

// The refusal is the full expected message, so a row also fixes which of the two headers led to
// it.
struct Case {
  const char* site;     // Sec-Fetch-Site, empty: absent
  const char* origin;   // Origin, empty: absent
  const char* path;     // /hooks/pay is exempt
  const char* refusal;  // nullptr: passes
};

// Every unsafe method is judged the same way; GET, HEAD and OPTIONS always pass.
TEST_F(CrossOrigin, MethodsBySecFetchSiteByOriginByTrust) {
  const Case cases[] = {
      // Sec-Fetch-Site decides whenever it is there; Origin only counts as trusted.
      {"same-origin", "", "/notes", nullptr},
      {"same-origin", kOtherOrigin, "/notes", nullptr},
      {"none", "", "/notes", nullptr},
      {"cross-site", "", "/notes", kBySiteRefusal},
      {"cross-site", kSameOrigin, "/notes", kBySiteRefusal},
      {"cross-site", kOtherOrigin, "/notes", kBySiteRefusal},
      {"same-site", kOtherOrigin, "/notes", kBySiteRefusal},
      {"unknown-value", "", "/notes", kBySiteRefusal},
      {"cross-site", kTrustedOrigin, "/notes", nullptr},
      {"cross-site", kOtherOrigin, "/hooks/pay", nullptr},
      {"same-site", "", "/hooks/pay", nullptr},
      // Without it, Origin against Host.
      {"", "", "/notes", nullptr},
      {"", kSameOrigin, "/notes", nullptr},
      {"", "http://example.test", "/notes", nullptr},  // the scheme is not known from Host
      {"", "https://example.test:8443", "/notes", kByOriginRefusal},
      {"", "https://EXAMPLE.test", "/notes", kByOriginRefusal},
      {"", kOtherOrigin, "/notes", kByOriginRefusal},
      {"", "null", "/notes", kByOriginRefusal},
      {"", kTrustedOrigin, "/notes", nullptr},
      {"", "https://partner.test/", "/notes", kByOriginRefusal},  // trusted means byte for byte
      {"", kOtherOrigin, "/hooks/pay", nullptr},
      {"", kOtherOrigin, "/hooks/", kByOriginRefusal},  // the pattern needs a name
      {"", kOtherOrigin, "/hooks/pay/more", kByOriginRefusal},
  };
  // Each row runs with five unsafe and three safe methods, eight checks in all.
  for (const Case& c : cases) {
    std::string name = std::string("site '") + c.site + "', origin '" + c.origin + "', " + c.path;
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "PROPFIND"}) {
      // The exempt pattern is for POST only.
      bool exempt_by_method = std::string(c.path) == "/hooks/pay" && std::string(method) != "POST";
      auto checked = protection_.Check(MakeRequest(method, c.path, c.site, c.origin));
      // Rows for /hooks/pay pass only because of the exemption, which holds for POST. With another
      // method their nullptr does not apply and neither branch judges them;
      // ExemptPatternsFollowTheirMethod covers PUT and DELETE there.
      if (c.refusal == nullptr && !exempt_by_method) {
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a success.
        EXPECT_TRUE(checked) << method << " " << name << ": " << checked.error().message;
      } else if (c.refusal != nullptr) {
        ASSERT_FALSE(checked) << method << " " << name;
        EXPECT_EQ(checked.error().message, c.refusal) << method << " " << name;
      }
    }
    // Safe methods pass even in the rows that hold a refusal for the others.
    for (const char* method : {"GET", "HEAD", "OPTIONS"}) {
      EXPECT_TRUE(protection_.Check(MakeRequest(method, c.path, c.site, c.origin)))
          << method << " " << name;
    }
  }
}

// The same path and headers are refused or let through by the method alone.
TEST_F(CrossOrigin, ExemptPatternsFollowTheirMethod) {
  for (const char* method : {"PUT", "DELETE"}) {
    EXPECT_FALSE(protection_.Check(MakeRequest(method, "/hooks/pay", "cross-site", ""))) << method;
  }
  EXPECT_TRUE(protection_.Check(MakeRequest("POST", "/hooks/pay", "cross-site", "")));
}

TEST(CrossOriginSettings, TrustedOriginsMustBeOrigins) {
  http::CrossOriginProtection protection;
  for (const char* good : {"https://a.test", "http://localhost:3000", "https://[::1]:8443"}) {
    EXPECT_TRUE(protection.AddTrustedOrigin(good)) << good;
  }
  struct Bad {
    const char* origin;
    const char* message;
  };
  // A missing scheme, a missing host and anything after the host each have their own message,
  // which quotes the input. Even a lone trailing slash is refused: trusted origins are compared
  // byte for byte.
  const Bad bad[] = {
      {"a.test", "invalid origin \"a.test\": scheme is required"},
      {"://a.test", "invalid origin \"://a.test\": scheme is required"},
      {"https://", "invalid origin \"https://\": host is required"},
      {"https://a.test/",
       "invalid origin \"https://a.test/\": path, query, and fragment are not allowed"},
      {"https://a.test?x",
       "invalid origin \"https://a.test?x\": path, query, and fragment are not allowed"},
      {"https://a.test#x",
       "invalid origin \"https://a.test#x\": path, query, and fragment are not allowed"},
  };
  for (const Bad& b : bad) {
    auto added = protection.AddTrustedOrigin(b.origin);
    ASSERT_FALSE(added) << b.origin;
    EXPECT_EQ(added.error().message, b.message);
  }
  // A pattern without any slash is refused when it is added, not later when a request is checked.
  EXPECT_FALSE(protection.AddExemptPattern("POST hooks"));
}

}  // namespace
