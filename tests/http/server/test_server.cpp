// A serving child for tests that watch a server process from outside (its resident size, its
// threads, its lines). Serves on 127.0.0.1 with an ephemeral port, one event loop per
// --io-threads, and prints "Server Running" once it listens. Its handler:
//   /block  waits until a file named "release" exists in the working directory (30 s at most)
//   other   reads the body whole and answers its size
//
//   http_test_server [--body-memory-mib N] [--max-threads N] [--io-threads N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "pkg/http/server.hpp"

int main(int argc, char** argv) {
  http::ServerSettings settings;
  settings.address = "127.0.0.1:0";
  settings.io_threads = 2;
  settings.handle_signals = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (name == "--body-memory-mib") {
      settings.max_body_memory = value << 20;
    } else if (name == "--max-threads") {
      settings.max_threads = value;
    } else if (name == "--io-threads") {
      settings.io_threads = static_cast<unsigned>(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  settings.handler = [](http::ResponseWriter& w, http::Request& r) {
    if (r.path == "/block") {
      for (int i = 0; i < 6000 && !std::filesystem::exists("release"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      w.Write("released");
      return;
    }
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
