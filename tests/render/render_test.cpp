/*
 * Renders page templates from files on disk and checks the text, the errors and the HTTP answers
 * that come out. The usual path is: put a session in the request's context, write a generated
 * template, call render::Template, and either compare its result or hand it to render::Send with a
 * recorded response. Tests of printed output must start the capture, send, drain the logger and
 * only then read the capture, because lines are written by another thread. The recorded generation
 * failure outlives a single call, so the test that sets it also clears it.
 */
#include "pkg/render/render.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "pkg/http/recorder.hpp"
#include "pkg/http/request.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/sess/session.hpp"
#include "pkg/utils/utils.hpp"
#include "pkg/vorn/router.hpp"

namespace {

namespace fs = std::filesystem;

// A temporary directory whose path contains "app/", so that Template reads it as given.
class RenderTest : public ::testing::Test {
 protected:
  // Joining the process id and the test name keeps test processes that run at the same time out of
  // one another's files.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vorn-render-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_ / "app");
    vorn::InitRouter();
    request_.pattern = "/page";
    // Target and path differ by the query, so a page that prints .Req.Path shows which one it got:
    // the tests expect "/page?x=1", the target.
    request_.target = "/page?x=1";
    request_.path = "/page";
    request_.host = "example.test";
    request_.header.Add("Host", "example.test");
    // Runs last, once the pattern, target, host and header are filled in, so that req_ is built
    // from the complete request.
    req_.Construct(request_);
  }
  // Runs after a failed ASSERT as well, since that only leaves the test body, so the directory
  // does not outlive the test.
  void TearDown() override { fs::remove_all(root_); }

  // Writes the generated form of app/<name> and returns the page template path to render.
  std::string Page(const std::string& name, const std::string& text) {
    // The name must contain ".tpl": otherwise find returns npos and replace throws. "ok.tpl" is
    // written as "ok.gen.tpl", while the returned path keeps "ok.tpl", because Template works out
    // the generated name itself.
    std::string generated = name;
    generated.replace(generated.find(".tpl"), 4, ".gen.tpl");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // caller renders. Opening truncates, so a second call with the same name replaces the content.
    std::ofstream(root_ / "app" / generated) << text;
    return (root_ / "app" / name).string();
  }

  // Puts a session where Template looks for it. The id is fixed at 7, which the escaping test
  // expects in its output; a later call in the same test replaces the earlier session.
  void PutSession(const std::string& user, std::vector<std::string> roles) {
    auto session = std::make_shared<sess::Sess>();
    session->User_id = 7;
    session->User_name = user;
    session->Roles = std::move(roles);
    req_.Ctx["Sess"] = tmpl::Value::FromRecord(session);
  }

  fs::path root_;
  // Declared before req_, which is constructed from it, and therefore destroyed after it.
  http::Request request_;
  vorn::Req req_;
};

// A path that already contains "app/" is kept whatever the source directory is. Otherwise the
// directory is cut to start at its last component named exactly "app":
// "/src/app/old/app/route/home" gives "app/route/home". "myapp" and "app.d" are not such
// components, so those directories stay whole.
TEST(GeneratedPath, AHandlerInAnAppTreeReadsBelowAppInTheWorkingDirectory) {
  struct Case {
    std::string fp, sourceDir, want;
  } cases[] = {
      {"./index.tpl", "/src/vorn/app/route/home", "app/route/home/./index.gen.tpl"},
      {"index.tpl", "/src/app/old/app/route/home", "app/route/home/index.gen.tpl"},
      {"x.tpl", "/src/vorn/app", "app/x.gen.tpl"},
      {"x.tpl", "app/route", "app/route/x.gen.tpl"},
      {"x.tpl", "/src/vorn/myapp/route", "/src/vorn/myapp/route/x.gen.tpl"},
      {"x.tpl", "/src/vorn/app.d/route", "/src/vorn/app.d/route/x.gen.tpl"},
      {"app/route/x.tpl", "/elsewhere/app/y", "app/route/x.gen.tpl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render::GeneratedPathFrom(c.fp, c.sourceDir), c.want) << c.fp << " from "
                                                                     << c.sourceDir;
  }
}

// The same rules with a real source location. Only the first ".tpl" is changed, so
// "pages.tpl/list.tpl" becomes "pages.gen.tpl/list.tpl", and a name without ".tpl" keeps its text
// but still gets the directory in front.
TEST(GeneratedPath, FollowsTheAppAndHandlerRules) {
  // Passed to both Cwd and GeneratedPath, so that the expected and the actual directory come from
  // one location.
  const std::source_location here = std::source_location::current();
  const std::string dir = utils::Cwd(here);
  struct Case {
    std::string fp, want;
  } cases[] = {
      {"app/route/x/page.tpl", "app/route/x/page.gen.tpl"},
      {"/srv/app/x.tpl", "/srv/app/x.gen.tpl"},
      {"./index.tpl", dir + "/./index.gen.tpl"},
      {"pages.tpl/list.tpl", dir + "/pages.gen.tpl/list.tpl"},
      {"notes.txt", dir + "/notes.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render::GeneratedPath(c.fp, here), c.want) << c.fp;
}

// Called without an argument, Cwd must still report the file that calls it and not the one that
// declares it.
TEST(Cwd, IsTheDirectoryOfTheCallersSourceFile) {
  EXPECT_EQ(utils::Cwd(), fs::path(__FILE__).parent_path().string());
}

// The caller asks for missing.tpl, but the error names missing.gen.tpl, the file that was actually
// opened.
TEST_F(RenderTest, MissingGeneratedTemplateFailsWithTheFileSystemMessage) {
  const std::string fp = (root_ / "app" / "missing.tpl").string();
  auto page = render::Template(fp, req_);
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().message,
            "open " + (root_ / "app" / "missing.gen.tpl").string() + ": no such file or directory");
}

// The message names the server's files: it is printed for the operator, never sent.
TEST_F(RenderTest, SendAnswersAFailureWith500AndPrintsIt) {
  const std::string fp = (root_ / "app" / "missing.tpl").string();
  http::ResponseRecorder failed;
  vorn::Res res;
  res.Construct(failed, request_);
  // The capture has to begin before Send, since the logger's thread may write the line at any
  // moment after it. Without the Drain below, the captured text could be read before the line
  // arrives.
  testing::internal::CaptureStdout();
  render::Send(res, render::Template(fp, req_));
  logger::Out().Drain(std::chrono::seconds(10));  // lines go out on their own thread
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string message =
      "open " + (root_ / "app" / "missing.gen.tpl").string() + ": no such file or directory";
  EXPECT_EQ(failed.Code(), 500);
  EXPECT_EQ(failed.Body(), "Internal Server Error\n");
  EXPECT_EQ(failed.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  // Compared as a whole: the line is the bare message and a newline, with no prefix or time.
  EXPECT_EQ(printed, message + "\n");

  // Parse and execution failures alike; a message of several lines prints as one.
  const std::string broken = Page("broken.tpl", "{{if}}");
  // Execution fails only after "partial " has been produced. The exact body check in the loop
  // shows that none of this output reaches the client.
  const std::string failing = Page("failing.tpl", "partial {{index .Req 5}}");
  for (const std::string& page : {broken, failing}) {
    http::ResponseRecorder rec;
    // The same Res is constructed again over a new recorder, so the status and body checked below
    // belong to this answer alone.
    res.Construct(rec, request_);
    testing::internal::CaptureStdout();
    render::Send(res, render::Template(page, req_));
    logger::Out().Drain(std::chrono::seconds(10));
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.Code(), 500) << page;
    EXPECT_EQ(rec.Body(), "Internal Server Error\n") << page;
    // Must stop here on empty output: find would return npos, and size() - 1 would wrap around to
    // the same value, so the next check would pass.
    ASSERT_FALSE(line.empty()) << page;
    // The first newline is also the last character, hence the message takes one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
  http::ResponseRecorder multi;
  res.Construct(multi, request_);
  testing::internal::CaptureStdout();
  render::Send(res, errors::Fail("first line\n/abs/path: second\r\n"));
  logger::Out().Drain(std::chrono::seconds(10));
  // Line ends inside the message are printed as the visible text \x0a and \x0d. The only real
  // newline is the one that closes the line, so one message cannot look like several.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first line\\x0a/abs/path: second\\x0d\\x0a\n");
  EXPECT_EQ(multi.Body().find("/abs/path"), std::string::npos);

  // The counterpart to the failures: a rendered page goes through the same Send and arrives with
  // status 200 and its own text.
  http::ResponseRecorder page;
  res.Construct(page, request_);
  render::Send(res, render::Template(Page("ok.tpl", "<b>{{.Req.Path}}</b>"), req_));
  EXPECT_EQ(page.Code(), 200);
  EXPECT_EQ(page.Body(), "<b>/page?x=1</b>");
}

TEST_F(RenderTest, PagesAreHtmlUnlessTheHandlerSaidOtherwise) {
  // Sniffing would call these text/plain.
  const std::string fp = Page("section.tpl", "<section><main>{{.Req.Path}}</main></section>");
  http::ResponseRecorder page;
  vorn::Res res;
  res.Construct(page, request_);
  render::Send(res, render::Template(fp, req_));
  EXPECT_EQ(page.SentHeader().Get("Content-Type"), "text/html; charset=utf-8");

  http::ResponseRecorder feed;
  res.Construct(feed, request_);
  // Set before Send, which fills in text/html only when the handler has not chosen a type.
  res.Header("Content-Type", "application/atom+xml");
  render::Send(res, render::Template(fp, req_));
  EXPECT_EQ(feed.SentHeader().Get("Content-Type"), "application/atom+xml");
}

TEST_F(RenderTest, AfterAFailedGenerationEveryPageAnswers500UntilOneSucceeds) {
  const std::string fp = Page("fine.tpl", "<p>an older page</p>");
  // The failure is held outside the fixture and the request. It refuses even this page, whose
  // generated file exists and would render.
  render::SetGenerationFailure(errors::Error{"open app/parts/nte.gen.tpl: no such file"});
  auto rendered = render::Template(fp, req_);
  ASSERT_FALSE(rendered);
  // Template returns the recorded message behind a fixed explanation, so the cause of the failed
  // generation is kept.
  EXPECT_EQ(rendered.error().message,
            "Pages are not being served (every page answers 500) until a generation succeeds: "
            "open app/parts/nte.gen.tpl: no such file");
  http::ResponseRecorder refused;
  vorn::Res res;
  res.Construct(refused, request_);
  testing::internal::CaptureStdout();
  render::Send(res, rendered);
  logger::Out().Drain(std::chrono::seconds(10));
  // Unlike other failures, this one prints nothing when sent, although the client gets the same
  // 500 answer.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "said once at start, not per request";
  EXPECT_EQ(refused.Code(), 500);
  EXPECT_EQ(refused.Body(), "Internal Server Error\n");

  // Clearing the failure lets the unchanged file render again. It is also needed by tests that run
  // later in this process, which would otherwise be refused too.
  render::SetGenerationFailure(std::nullopt);
  http::ResponseRecorder served;
  res.Construct(served, request_);
  render::Send(res, render::Template(fp, req_));
  EXPECT_EQ(served.Code(), 200);
  EXPECT_EQ(served.Body(), "<p>an older page</p>");
}

// Escaping depends on where a value stands. "<Ann>" becomes "&lt;Ann&gt;" in element text but
// "%3cAnn%3e" in the query of a link.
TEST_F(RenderTest, EscapesValuesAndShowsSessionAndRequest) {
  PutSession("<Ann>", {"Everyone"});
  const std::string fp = Page("p.tpl",
                              "<p>{{.Sess.User_name}} {{.Sess.User_id}} {{.Req.Path}}</p>"
                              "<a href=\"/u?n={{.Sess.User_name}}\">x</a>");
  auto page = render::Template(fp, req_);
  ASSERT_TRUE(page.has_value()) << page.error().message;
  EXPECT_EQ(*page, "<p>&lt;Ann&gt; 7 /page?x=1</p><a href=\"/u?n=%3cAnn%3e\">x</a>");
}

// Roles are matched by name alone and none includes another: a session holding just Admin gets
// false for Everyone.
TEST_F(RenderTest, HasRoleAnswersForTheSessionCopy) {
  const std::string fp = Page("roles.tpl", "{{HasRole \"Everyone\"}} {{HasRole \"Admin\"}}");
  PutSession("Guest", {"Guest", "Everyone"});
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "true false");
  PutSession("Root", {"Admin"});
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "false true");
}

// With no "Sess" entry in the context the fields still resolve, to an empty name, id 0 and no
// roles, so a page need not test for a session first.
TEST_F(RenderTest, WithoutSessionTheTemplateSeesAnEmptyOne) {
  const std::string fp =
      Page("none.tpl", "[{{.Sess.User_name}}][{{.Sess.User_id}}][{{HasRole \"Everyone\"}}]");
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "[][0][false]");
}

TEST_F(RenderTest, CallersMapsAreUsedAndTheirSessEntryReplaced) {
  PutSession("Ann", {"Everyone"});
  // Template receives both maps by reference and changes them. The "Sess" given here is
  // overwritten with the request's session, so a handler's own value under that key does not reach
  // the page.
  render::Props props{{"Sess", tmpl::Value("forged")}, {"Title", tmpl::Value("Hi & bye")}};
  render::Funcs funcs{
      {"shout", [](std::span<const tmpl::Value> args) -> errors::Result<tmpl::Value> {
         return tmpl::Value(args[0].AsString() + "!");
       }}};
  const std::string fp = Page("maps.tpl", "{{.Title}} {{shout .Sess.User_name}}");
  auto page = render::Template(fp, req_, props, funcs);
  ASSERT_TRUE(page.has_value()) << page.error().message;
  EXPECT_EQ(*page, "Hi &amp; bye Ann!");
  // A non-null record shows that the string "forged" has been replaced in the caller's own map.
  EXPECT_NE(props["Sess"].AsRecord<sess::Sess>(), nullptr);
  EXPECT_TRUE(funcs.contains("HasRole"));
}

TEST_F(RenderTest, SessIsACopyOfTheContextsSession) {
  PutSession("Ann", {"Everyone"});
  render::Props props;
  ASSERT_TRUE(render::Template(Page("copy.tpl", "x"), req_, props).has_value());
  // Both pointers refer to records owned by the maps, so props and req_ have to stay alive while
  // they are compared.
  const sess::Sess* seen = props["Sess"].AsRecord<sess::Sess>();
  const sess::Sess* stored = req_.Ctx["Sess"].AsRecord<sess::Sess>();
  ASSERT_NE(seen, nullptr);
  // Different addresses with equal content: changes made through the page's record do not touch
  // the one stored in the context.
  EXPECT_NE(seen, stored);
  EXPECT_EQ(seen->User_name, "Ann");
}

// A parse error names the generated file and the line. An execution error discards the "ok "
// already written; no session is set here, so Roles is empty and index 5 is out of range.
TEST_F(RenderTest, ParseAndExecutionFailuresAreFailures) {
  auto unknown = render::Template(Page("bad.tpl", "{{nosuch}}"), req_);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "template: bad.gen.tpl:1: function \"nosuch\" not defined");
  auto failing = render::Template(Page("exec.tpl", "ok {{index .Sess.Roles 5}}"), req_);
  ASSERT_FALSE(failing.has_value());
  EXPECT_NE(failing.error().message.find("index out of range"), std::string::npos)
      << failing.error().message;
}

// Rendering must notice a changed file by its modification time or its size. "first" and "again"
// have five letters each, so the first rewrite leaves the size alone and needs the pause to get a
// distinct time. The second grows from 25 to 36 characters and needs none.
TEST_F(RenderTest, RegeneratedTemplateIsUsedByTheNextCall) {
  const std::string fp = Page("regen.tpl", "first {{.Sess.User_name}}");
  PutSession("Ann", {});
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "first Ann");
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "first Ann");
  // Same size, new content: the modification time tells them apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Page("regen.tpl", "again {{.Sess.User_name}}");
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "again Ann");
  Page("regen.tpl", "{{.Sess.User_name}} in a longer text");
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "Ann in a longer text");
}

// The file stays the same between the two calls, so a parsed template may be reused, but HasRole
// has to answer for the current session. A function kept from the first call would give "true"
// twice.
TEST_F(RenderTest, CachedTemplateBindsTheFunctionsOfEachCall) {
  const std::string fp = Page("bind.tpl", "{{HasRole \"Admin\"}}");
  PutSession("Root", {"Admin"});
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "true");
  PutSession("Guest", {"Everyone"});
  EXPECT_EQ(render::Template(fp, req_).value_or("failed"), "false");
}

}  // namespace
