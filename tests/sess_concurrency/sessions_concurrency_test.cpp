// Many requests with different sessions at the same time: every response must carry the
// session of its own request's token, never another's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pkg/encoding/time.hpp"
#include "pkg/http/recorder.hpp"
#include "pkg/logger/writer.hpp"
#include "pkg/sess/config.hpp"
#include "pkg/sess/jwt/jwt.hpp"
#include "pkg/sess/middleware.hpp"
#include "pkg/sess/restore.hpp"
#include "pkg/sess/session.hpp"
#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kThreads = 64;
const std::string kSecret = "concurrency-test-signing-key-0123456789";

std::string UserName(int i) {
  return "user-" + std::to_string(i);
}

std::string TokenFor(int i) {
  std::string expires =
      *encoding::FormatRFC3339(tmpl::Instant::Local(std::chrono::system_clock::now() + 1h));
  return *sess::jwt::Encode(R"({"User_id":)" + std::to_string(i) + R"(,"User_name":")" +
                                UserName(i) + R"(","Roles":["Everyone","R)" + std::to_string(i) +
                                R"("],"Expires":")" + expires + "\"}",
                            kSecret);
}

// The payload expected at the front of the re-issued token of user i.
std::string PayloadPrefix(int i) {
  return R"({"User_id":)" + std::to_string(i) + R"(,"User_name":")" + UserName(i) +
         R"(","Roles":["Everyone","R)" + std::to_string(i) + R"("],"Expires":")";
}

class Mismatches {
 public:
  void Add(std::string what) {
    count_.fetch_add(1);
    std::lock_guard lock(mutex_);
    if (first_.empty()) first_ = std::move(what);
  }
  int count() const { return count_.load(); }
  std::string first() {
    std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  std::atomic<int> count_{0};
  std::mutex mutex_;
  std::string first_;
};

std::string ReissuedPayload(const std::string& set_cookie) {
  const std::string prefix = sess::TokenName + "=";
  if (set_cookie.compare(0, prefix.size(), prefix) != 0) return {};
  auto payload = sess::jwt::Decode(
      set_cookie.substr(prefix.size(), set_cookie.find(';') - prefix.size()), kSecret);
  return payload ? *payload : std::string();
}

// The session middleware itself, in this process, from many threads at once.

// One request for "/" through the session middleware, in process: the session it restored and
// the payload of the token it issued.
struct HomeVisit {
  std::optional<sess::Sess> session;
  std::string payload;
};

HomeVisit VisitHome(const std::string& cookie) {
  http::Request request;
  request.method = "GET";
  request.target = request.path = "/";
  request.pattern = "/{$}";
  request.header.Add("Cookie", cookie);
  http::ResponseRecorder w;
  vorn::Req req;
  req.Construct(request);
  vorn::Res res;
  res.Construct(w, request);
  sess::Middleware(req, res);
  HomeVisit visit;
  if (const sess::Sess* s = req.Ctx["Sess"].AsRecord<sess::Sess>()) visit.session = *s;
  visit.payload = ReissuedPayload(std::string(w.header().Get("Set-Cookie")));
  return visit;
}

TEST(SessionsConcurrency, MiddlewareKeepsRequestsApart) {
  sess::Secret = kSecret;
  (void)TokenFor(0);  // the zone is loaded before the threads start, as in the program
  Mismatches mismatches;
  std::atomic<long> requests{0};
  auto deadline = std::chrono::steady_clock::now() + 2s;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::string cookie = "VornToken=" + TokenFor(i);
      while (std::chrono::steady_clock::now() < deadline) {
        HomeVisit visit = VisitHome(cookie);
        const sess::Sess* s = visit.session ? &*visit.session : nullptr;
        const std::string& payload = visit.payload;
        if (s == nullptr || s->User_id != i || s->User_name != UserName(i) ||
            payload.compare(0, PayloadPrefix(i).size(), PayloadPrefix(i)) != 0) {
          mismatches.Add("thread " + std::to_string(i) + " got " + payload);
        }
        requests.fetch_add(1);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(mismatches.count(), 0) << mismatches.first();
  EXPECT_GT(requests.load(), kThreads);
}

// The application's restore check on many threads at once, while another thread changes the
// table it reads: even users have logged out everywhere (revoked), odd users get the roles the
// table holds at that moment.
TEST(SessionsConcurrency, RestoreCheckRunsOnManyThreads) {
  sess::Secret = kSecret;
  (void)TokenFor(0);
  struct Table {
    std::mutex mutex;
    std::map<std::int64_t, std::vector<std::string>> roles;
    long version = 0;
  } table;
  for (int i = 1; i < kThreads; i += 2)
    table.roles[i] = {"Everyone", "Refreshed" + std::to_string(i)};
  sess::SetRestoreCheck([&table](sess::Sess& restored) {
    if (restored.User_id % 2 == 0) return sess::Verdict::kRevoke;
    std::lock_guard lock(table.mutex);
    restored.Roles = table.roles.at(restored.User_id);
    restored.Roles.push_back("v" + std::to_string(table.version));
    return sess::Verdict::kKeep;
  });

  Mismatches mismatches;
  std::atomic<long> requests{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done.load()) {
      {
        std::lock_guard lock(table.mutex);
        ++table.version;
      }
      std::this_thread::sleep_for(50us);
    }
  });
  testing::internal::CaptureStdout();  // a "session revoked" line for every even request
  auto deadline = std::chrono::steady_clock::now() + 2s;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::string cookie = "VornToken=" + TokenFor(i);
      const std::string refreshed = "Refreshed" + std::to_string(i);
      while (std::chrono::steady_clock::now() < deadline) {
        HomeVisit visit = VisitHome(cookie);
        const sess::Sess* s = visit.session ? &*visit.session : nullptr;
        const std::string& payload = visit.payload;
        bool as_expected =
            s != nullptr &&
            (i % 2 == 0 ? s->User_id == 0 && s->User_name == "Guest"
                        : s->User_id == i && s->Roles.size() == 3 && s->Roles[1] == refreshed &&
                              payload.find("\"" + refreshed + "\",\"" + s->Roles[2] + "\"") !=
                                  std::string::npos);
        if (!as_expected) mismatches.Add("thread " + std::to_string(i) + " got " + payload);
        requests.fetch_add(1);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  done.store(true);
  writer.join();
  logger::Out().Drain(std::chrono::seconds(10));
  testing::internal::GetCapturedStdout();
  sess::SetRestoreCheck({});
  EXPECT_EQ(mismatches.count(), 0) << mismatches.first();
  EXPECT_GT(requests.load(), kThreads);
}

// The built program under load from 64 clients, each with its own session, for 5 seconds.
TEST(SessionsConcurrency, ProgramAnswersEachRequestWithItsOwnSession) {
  testsupport::TempDir dir;
  testsupport::MakeAppSkeleton(dir.path());
  testsupport::Program vorn(VORN_BINARY, {"0"}, dir.path(), {"VORN_SECRET=" + kSecret});
  int port = testsupport::ServingPort(vorn);
  ASSERT_GT(port, 0) << vorn.Stderr();

  (void)TokenFor(0);
  Mismatches mismatches;
  std::atomic<long> responses{0};
  auto deadline = std::chrono::steady_clock::now() + 5s;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string request =
          "GET / HTTP/1.1\r\nHost: localhost\r\nCookie: VornToken=" + TokenFor(i) + "\r\n\r\n";
      testsupport::Client client;
      bool connected = false;
      bool reused = false;
      while (std::chrono::steady_clock::now() < deadline) {
        // Half the clients keep their connection, half open one per request.
        if (!connected || i % 2 == 1) {
          client.Close();
          connected = client.Connect(port);
          reused = false;
          if (!connected) {
            mismatches.Add("thread " + std::to_string(i) + " cannot connect");
            return;
          }
        }
        if (!client.Send(request)) {
          connected = false;
          continue;
        }
        testsupport::Response r = client.ReadResponse(30s);
        if (!r.complete) {
          connected = false;
          // A server may close a kept connection between requests; only a fresh one counts.
          if (reused && r.raw.empty()) continue;
          mismatches.Add("thread " + std::to_string(i) + ": incomplete response");
          continue;
        }
        std::string payload = ReissuedPayload(r.Get("Set-Cookie"));
        // The home route ran (the page may fail to render in a bare directory: 500), and where
        // it rendered it names this request's user.
        bool reached = r.status == 200 || r.status == 500;
        bool page_ok = r.status != 200 || r.body.find(UserName(i) + "<") != std::string::npos;
        if (!reached || !page_ok || r.Count("Set-Cookie") != 1 ||
            payload.compare(0, PayloadPrefix(i).size(), PayloadPrefix(i)) != 0) {
          mismatches.Add("thread " + std::to_string(i) + " got status " + std::to_string(r.status) +
                         ", body " + r.body.substr(0, 200) + ", payload " + payload);
        }
        responses.fetch_add(1);
        reused = true;
      }
    });
  }
  for (auto& t : threads)
    t.join();

  EXPECT_EQ(mismatches.count(), 0) << mismatches.first();
  EXPECT_GT(responses.load(), kThreads);
  EXPECT_FALSE(vorn.Exited()) << vorn.Stderr();
  EXPECT_EQ(vorn.Stderr().find("ThreadSanitizer"), std::string::npos) << vorn.Stderr();
  // Valid tokens only: the session layer printed nothing.
  for (const char* line : {"jwt decode error", "jwt to session error", "session expired"}) {
    EXPECT_EQ(vorn.Stdout().find(line), std::string::npos) << line;
  }
  vorn.Signal(SIGTERM);
  vorn.Wait();
}

}  // namespace
