// A server whose one handler reads every request body whole and answers its size, for tests
// that measure the resident size of a serving child process. Serves on 127.0.0.1 with an
// ephemeral port and prints "Server Running" once it listens.
//
//   http_body_server MAX_BODY_MEMORY_MIB
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pkg/http/server.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_body_server MAX_BODY_MEMORY_MIB\n");
    return 2;
  }
  http::ServerSettings settings;
  settings.address = "127.0.0.1:0";
  settings.io_threads = 2;
  settings.max_body_memory = std::strtoull(argv[1], nullptr, 10) << 20;
  settings.handle_signals = true;
  settings.handler = [](http::ResponseWriter& w, http::Request& r) {
    auto body = r.body.ReadAll();
    if (body) w.Write(std::to_string(body->size()));
  };
  http::Server server(std::move(settings));
  if (auto listened = server.Listen(); !listened) {
    std::fprintf(stderr, "%s\n", listened.error().message.c_str());
    return 1;
  }
  std::printf("Server Running\n");
  std::fflush(stdout);
  auto served = server.Serve();
  return served ? 0 : 1;
}
