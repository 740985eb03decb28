#pragma once

// A request served through the route wrapper of one handler, with a recorder for the answer.

#include <string>
#include <utility>
#include <vector>

#include "pkg/http/recorder.hpp"
#include "pkg/vorn/around.hpp"
#include "pkg/vorn/error_pages.hpp"
#include "pkg/vorn/middleware.hpp"
#include "pkg/vorn/router.hpp"

namespace vorntest {

inline http::Request MakeRequest(std::string method, std::string target,
                                 std::vector<std::pair<std::string, std::string>> headers = {},
                                 std::string body = {}) {
  http::Request request;
  request.method = std::move(method);
  request.target = target;
  std::size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.raw_query = target.substr(question + 1);
  request.host = "localhost";
  request.remote_addr = "127.0.0.1:40000";
  for (auto& [name, value] : headers)
    request.header.Add(name, value);
  if (!body.empty() && !request.header.Has("Content-Length")) {
    request.header.Set("Content-Length", std::to_string(body.size()));
  }
  request.body = std::move(body);
  return request;
}

// Clears every process-wide registry the handler API keeps, before and after each test.
class Registries : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    vorn::InitRouter();
    vorn::ResetMiddlewareForTesting();
    vorn::ResetAroundForTesting();
    vorn::ResetErrorPagesForTesting();
  }
  // Routes the request through the process-wide router.
  static http::ResponseRecorder Serve(http::Request request) {
    http::ResponseRecorder w;
    vorn::Router().ServeHTTP(w, request);
    return w;
  }
};

}  // namespace vorntest
