// Two instances of the program behind nginx (scripts/instances.sh) on loopback: a session that
// one instance issued or that was signed with the shared key is honoured by the other, and
// both generate the same component classes and the same stylesheet from the shared seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pkg/sess/jwt/jwt.hpp"
#include "tests/support/client.hpp"
#include "tests/support/program.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Program;
using testsupport::Response;
using testsupport::TempDir;

const std::string kSecret = "instances-shared-session-key-0123456789";
const std::string kSeed = "424242";
const std::string kUser =
    R"({"User_id":7,"User_name":"Ann","Roles":["Admin","Everyone"],"Expires":"2099-01-02T03:04:05Z"})";

bool HaveNginx() {
  return ::access("/usr/sbin/nginx", X_OK) == 0 || ::access("/usr/bin/nginx", X_OK) == 0;
}

struct Instance {
  int port = 0;
  std::string dir;
};

// The token of the VornToken Set-Cookie header, or empty text.
std::string TokenOf(const Response& r) {
  const std::string line = r.Get("Set-Cookie");
  const std::string prefix = "VornToken=";
  if (line.compare(0, prefix.size(), prefix) != 0) return {};
  return line.substr(prefix.size(), line.find(';') - prefix.size());
}

std::string PayloadOf(const Response& r) {
  auto payload = sess::jwt::Decode(TokenOf(r), kSecret);
  return payload ? *payload : "<no valid token>";
}

// The payload up to its Expires member: who the session is for.
std::string Who(const std::string& payload) {
  return payload.substr(0, payload.find(",\"Expires\""));
}

// Every class name in the class attributes of a page.
std::set<std::string> ClassesOf(std::string_view page) {
  std::set<std::string> classes;
  constexpr std::string_view kAttribute = "class=\"";
  for (std::size_t at = page.find(kAttribute); at != std::string_view::npos;
       at = page.find(kAttribute, at)) {
    at += kAttribute.size();
    std::size_t end = page.find('"', at);
    std::string_view value = page.substr(at, end - at);
    while (!value.empty()) {
      std::size_t space = value.find(' ');
      if (space != 0) classes.emplace(value.substr(0, space));
      if (space == std::string_view::npos) break;
      value.remove_prefix(space + 1);
    }
  }
  return classes;
}

class Instances : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveNginx()) return;
    dir_ = std::make_unique<TempDir>();
    set_ = std::make_unique<Program>(
        "/bin/bash",
        std::vector<std::string>{std::string(VORN_SOURCE_DIR) + "/scripts/instances.sh", "2", "0"},
        VORN_SOURCE_DIR,
        std::vector<std::string>{"VORN_BIN=" + std::string(VORN_BINARY),
                                 "INSTANCES_DIR=" + dir_->path(), "VORN_SECRET=" + kSecret,
                                 "VORN_GEN_SEED=" + kSeed});
    ASSERT_TRUE(set_->WaitForStdout("instances ready", 120s)) << set_->Stdout() << set_->Stderr();
    const std::string ready = "instances ready: http://127.0.0.1:";
    const std::string printed = set_->Stdout();
    port_ = std::stoi(printed.substr(printed.find(ready) + ready.size()));
    for (int i = 1; i <= 2; ++i) {
      Instance instance;
      instance.dir = dir_->path() + "/instance-" + std::to_string(i);
      const std::string out = set_->Stdout();
      const std::string label = "instance " + std::to_string(i) + ": 127.0.0.1:";
      std::size_t at = out.find(label);
      ASSERT_NE(at, std::string::npos) << out;
      instance.port = std::stoi(out.substr(at + label.size()));
      instances_.push_back(instance);
    }
  }
  static void TearDownTestSuite() {
    if (set_) {
      set_->Signal(SIGTERM);
      EXPECT_EQ(set_->Wait(60s), 0) << set_->Stderr();
      // The shared key is never shown.
      for (const auto& instance : instances_) {
        EXPECT_EQ(testsupport::ReadFile(instance.dir + "/stdout.log").find(kSecret),
                  std::string::npos);
      }
      EXPECT_EQ(set_->Stdout().find(kSecret), std::string::npos);
    }
    set_.reset();
    instances_.clear();
    dir_.reset();
  }
  void SetUp() override {
    if (!HaveNginx()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_EQ(instances_.size(), 2u);
  }

  static Response Home(int port, const std::string& token) {
    std::vector<std::string> headers;
    if (!token.empty()) headers.push_back("Cookie: VornToken=" + token);
    return testsupport::Get(port, "/", headers);
  }

  static std::string Printed(const Instance& instance) {
    return testsupport::ReadFile(instance.dir + "/stdout.log");
  }

  // Lines are written by the program's own output thread, a moment after the request.
  static bool WaitPrinted(const Instance& instance, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Printed(instance).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<Program> set_;
  static inline std::vector<Instance> instances_;
  static inline int port_ = 0;
};

TEST_F(Instances, ASessionFromOneInstanceIsHonouredByTheOther) {
  const Instance& a = instances_[0];
  const Instance& b = instances_[1];

  // A guest session that A issued, taken to B, and back.
  Response first = Home(a.port, "");
  ASSERT_EQ(first.status, 200);
  const std::string guest = PayloadOf(first);
  ASSERT_NE(guest.find(R"("User_name":"Guest")"), std::string::npos) << guest;
  Response at_b = Home(b.port, TokenOf(first));
  ASSERT_EQ(at_b.status, 200);
  EXPECT_EQ(Who(PayloadOf(at_b)), Who(guest));
  EXPECT_EQ(Who(PayloadOf(Home(a.port, TokenOf(at_b)))), Who(guest));

  // A user's token signed with the shared key: each instance restores the user and re-issues
  // a token that the other accepts in turn.
  const std::string signed_token = *sess::jwt::Encode(kUser, kSecret);
  std::string token = signed_token;
  for (int hop = 0; hop < 4; ++hop) {
    Response r = Home(instances_[hop % 2].port, token);
    ASSERT_EQ(r.status, 200) << "hop " << hop;
    EXPECT_EQ(Who(PayloadOf(r)), Who(kUser)) << "hop " << hop;
    token = TokenOf(r);
  }
  // Through nginx, whichever instance answers.
  for (int i = 0; i < 6; ++i) {
    Response r = Home(port_, signed_token);
    ASSERT_EQ(r.status, 200) << "request " << i << " through nginx";
    EXPECT_EQ(Who(PayloadOf(r)), Who(kUser)) << "request " << i << " through nginx";
  }

  for (const Instance& instance : instances_) {
    const std::string printed = Printed(instance);
    EXPECT_EQ(printed.find("jwt decode error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("jwt to session error"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("session expired"), std::string::npos) << printed;
  }

  // The check is real: a token signed with another key is refused by both.
  const std::string forged = *sess::jwt::Encode(kUser, kSecret + "-other");
  for (const Instance& instance : instances_) {
    Response r = Home(instance.port, forged);
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(PayloadOf(r).find(R"("User_name":"Guest")"), std::string::npos);
    EXPECT_TRUE(WaitPrinted(instance, "jwt decode error")) << Printed(instance);
  }
}

TEST_F(Instances, BothGenerateTheSameClassesAndStylesheet) {
  const Instance& a = instances_[0];
  const Instance& b = instances_[1];

  Response css_a = testsupport::Get(a.port, "/app/pub/css/app.gen.css");
  Response css_b = testsupport::Get(b.port, "/app/pub/css/app.gen.css");
  ASSERT_EQ(css_a.status, 200);
  ASSERT_EQ(css_b.status, 200);
  EXPECT_FALSE(css_a.body.empty());
  EXPECT_EQ(css_a.body, css_b.body);

  // Each instance generated its own copy of app/ with the same seed.
  const std::string generated = "/app/route/home/index.gen.tpl";
  const std::string tpl_a = testsupport::ReadFile(a.dir + generated);
  ASSERT_FALSE(tpl_a.empty());
  EXPECT_EQ(tpl_a, testsupport::ReadFile(b.dir + generated));
  EXPECT_FALSE(ClassesOf(tpl_a).empty());

  Response page_a = Home(a.port, "");
  Response page_b = Home(b.port, "");
  ASSERT_EQ(page_a.status, 200);
  ASSERT_EQ(page_b.status, 200);
  std::set<std::string> classes = ClassesOf(page_a.body);
  EXPECT_FALSE(classes.empty());
  EXPECT_EQ(classes, ClassesOf(page_b.body));
  // Through nginx the pages carry the same classes, whichever instance answers.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ClassesOf(Home(port_, "").body), classes) << "request " << i << " through nginx";
    EXPECT_EQ(testsupport::Get(port_, "/app/pub/css/app.gen.css").body, css_a.body);
  }
}

}  // namespace
