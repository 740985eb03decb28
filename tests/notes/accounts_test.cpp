// The notes example's accounts over real sockets: the log-in form, log in and out, the admin
// page for each kind of visitor, the API's post for users only, and a token copied before a
// log out that no longer counts.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Request;
using testsupport::Response;

const std::string kForm = "Content-Type: application/x-www-form-urlencoded";

// Every test gets a new fixture, and with it its own directory, copy of the app and server
// process, so a session revoked in one test cannot affect another.
class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(NOTES_SOURCE) + "/app", dir_.path() + "/app",
                          std::filesystem::copy_options::recursive);
    // port_ goes in as 0 and holds the port in use afterwards. Ann's password is set here with an
    // apostrophe and a space, so form posts must spell it ann%27s+own.
    notes_ = testsupport::StartServing(NOTES_BINARY, dir_.path(), port_, {},
                                       {"NOTES_ANN_PASSWORD=ann's own", "VORN_SECRET=" + kSecret});
    // A fatal failure here skips the test body, but TearDown still runs, which is why TearDown
    // checks notes_ for null.
    ASSERT_NE(notes_, nullptr);
  }
  void TearDown() override {
    if (notes_) {
      notes_->Signal(SIGTERM);
      EXPECT_EQ(notes_->Wait(), 0) << notes_->Stderr();
      // The password handed over in the environment must not turn up in the program's output. The
      // check follows Wait, so it covers what was printed while shutting down.
      EXPECT_EQ(notes_->Stdout().find("ann's own"), std::string::npos);
    }
  }

  // The fields go out as the raw body, so callers do the form encoding themselves.
  Response LogIn(const std::string& fields) {
    return Request(port_, "POST", "/login", {kForm}, fields);
  }

  // The Cookie header line that sends back the session of an answer.
  static std::string CookieOf(const Response& r) {
    // Only the name=value pair before the first semicolon goes back to the server; attributes
    // after it are for the browser. Without a semicolon find returns npos and substr keeps the
    // whole value.
    std::string line = r.Get("Set-Cookie");
    return "Cookie: " + line.substr(0, line.find(';'));
  }

  static inline const std::string kSecret = "notes-accounts-test-key-0123456789abcdef";
  testsupport::TempDir dir_;
  int port_ = 0;
  std::unique_ptr<testsupport::Program> notes_;
};

TEST_F(Accounts, TheFormAndItsAnswers) {
  Response form = Request(port_, "GET", "/login?next=/admin");
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find(R"(name="next" value="/admin")"), std::string::npos) << form.body;
  EXPECT_NE(form.body.find(R"(type="password")"), std::string::npos);

  // An empty location stands for an answer without a redirect, as the 401 cases expect.
  struct Case {
    const char* name;
    std::string fields;
    int status;
    std::string location;
  };
  // The next field may only lead to a path on this site. "//evil.test/x" starts with a slash, yet
  // a browser reads it as another host, and "/%5Cevil.test" decodes to "/\evil.test", which
  // browsers treat the same way. Both must end at /notes, just like a log-in without next.
  const Case cases[] = {
      {"wrong password", "name=ann&password=ann-admin-pass", 401, ""},
      {"unknown user", "name=cy&password=x", 401, ""},
      {"admin", "name=ann&password=ann%27s+own&next=/admin", 303, "/admin"},
      {"user, no next", "name=bo&password=bo-user-pass", 303, "/notes"},
      {"another site as next", "name=bo&password=bo-user-pass&next=//evil.test/x", 303, "/notes"},
      {"backslash next", "name=bo&password=bo-user-pass&next=/%5Cevil.test", 303, "/notes"},
      {"absolute next", "name=bo&password=bo-user-pass&next=https://evil.test", 303, "/notes"},
  };
  for (const Case& c : cases) {
    Response r = LogIn(c.fields);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.Get("Location"), c.location) << c.name;
    // A refused log-in is expected to set one cookie too, not just a successful one.
    EXPECT_EQ(r.Count("Set-Cookie"), 1) << c.name;
    if (c.status == 401) {
      EXPECT_NE(r.body.find("Wrong name or password."), std::string::npos) << c.name;
      EXPECT_NE(r.body.find(R"(id="login")"), std::string::npos) << c.name;
    }
  }
}

// The same page gives three answers: a guest is sent to log in, a user without the right gets 403,
// and the admin gets the page.
TEST_F(Accounts, TheAdminPageForEachVisitor) {
  Response guest = Request(port_, "GET", "/admin");
  EXPECT_EQ(guest.status, 303);
  // The path is percent-encoded inside the query, so /admin becomes %2Fadmin.
  EXPECT_EQ(guest.Get("Location"), "/login?next=%2Fadmin");

  std::string bo = CookieOf(LogIn("name=bo&password=bo-user-pass"));
  Response refused = Request(port_, "GET", "/admin", {bo});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(refused.body.find("Not for you"), std::string::npos) << refused.body;

  std::string ann = CookieOf(LogIn("name=ann&password=ann%27s+own"));
  Response admin = Request(port_, "GET", "/admin", {ann});
  EXPECT_EQ(admin.status, 200);
  EXPECT_NE(admin.body.find(">ann</strong>"), std::string::npos) << admin.body;
  // The layout offers the log out to a logged-in user.
  EXPECT_NE(admin.body.find(R"(id="logout")"), std::string::npos);
}

TEST_F(Accounts, PostingANoteTakesAUser) {
  const std::string note = R"({"Title":"Mine"})";
  Response guest = Request(port_, "POST", "/api/notes", {"Content-Type: application/json"}, note);
  // The API answers a guest with 403 and a JSON body, where the admin page redirects to the form.
  EXPECT_EQ(guest.status, 403);
  EXPECT_EQ(guest.body, R"({"error":"Forbidden","status":403})");
  std::string bo = CookieOf(LogIn("name=bo&password=bo-user-pass"));
  Response created =
      Request(port_, "POST", "/api/notes", {"Content-Type: application/json", bo}, note);
  EXPECT_EQ(created.status, 201) << created.body;
}

TEST_F(Accounts, LogOutEndsEveryCopyOfTheToken) {
  std::string ann = CookieOf(LogIn("name=ann&password=ann%27s+own"));
  // The token has to work first; otherwise its refusal after the log out would prove nothing.
  ASSERT_EQ(Request(port_, "GET", "/admin", {ann}).status, 200);

  Response out = Request(port_, "POST", "/logout", {ann});
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.Get("Location"), "/");
  EXPECT_EQ(out.Count("Set-Cookie"), 1);
  // The browser's new cookie is a guest's.
  Response after = Request(port_, "GET", "/admin", {CookieOf(out)});
  EXPECT_EQ(after.status, 303);

  // A copy of the token from before the log out is a guest's too.
  Response replayed = Request(port_, "GET", "/admin", {ann});
  EXPECT_EQ(replayed.status, 303);
  EXPECT_EQ(replayed.Get("Location"), "/login?next=%2Fadmin");
  // The line comes from another process, so the test waits up to ten seconds for it instead of
  // looking once.
  EXPECT_TRUE(notes_->WaitForStdout("session revoked\n", 10s)) << notes_->Stdout();

  // Logging in again gives a token that counts.
  std::string again = CookieOf(LogIn("name=ann&password=ann%27s+own"));
  EXPECT_EQ(Request(port_, "GET", "/admin", {again}).status, 200);
}

}  // namespace
