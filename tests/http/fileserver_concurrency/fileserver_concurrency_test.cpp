// One file server answering from many threads at once, as the server's handler threads call
// it: compressed forms made, kept and evicted concurrently stay whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/http/fileserver.hpp"
#include "pkg/http/recorder.hpp"

namespace {

namespace fs = std::filesystem;

TEST(FileServerConcurrency, CompressedFormsFromManyThreads) {
  // The process id keeps two runs of this test at the same time out of each other's directory.
  fs::path root =
      fs::temp_directory_path() / ("fileserver-concurrency-" + std::to_string(getpid()));
  fs::create_directories(root);
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream out(root / ("f" + std::to_string(i) + ".css"));
    for (int line = 0; line < 200; ++line)
      out << ".c" << i << "-" << line << " { color: red; }\n";
  }
  http::Handler server = http::FileServer(root.string());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop goes on changing it; the rest is shared by reference, which
    // holds because the threads are joined before any of it goes away.
    threads.emplace_back([&, t] {
      for (int n = 0; n < 200; ++n) {
        http::Request req;
        req.method = "GET";
        // Threads start one file apart: at n = 6, thread 3 asks for f1 as br. Threads of equal
        // parity meet on the same file and coding, and both parities together cover all 16 pairs.
        req.target = req.path = "/f" + std::to_string((t + n) % kFiles) + ".css";
        req.header.Add("Accept-Encoding", n % 2 ? "gzip" : "br");
        http::ResponseRecorder rec;
        server(rec, req);
        if (rec.Code() != 200 ||
            rec.SentHeader().Get("Content-Encoding") != (n % 2 ? "gzip" : "br") ||
            rec.Body().empty()) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  fs::remove_all(root);
}

}  // namespace
