#include "pkg/logger/writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  void CloseWriteEnd() {
    ::close(write_end);
    write_end = -1;
  }
  std::string ReadToEnd() const {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end, buffer, sizeof buffer)) > 0)
      all.append(buffer, n);
    return all;
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Numbered(int i) {
  return "line " + std::to_string(i) + "\n";
}

TEST(Writer, PiecesArriveWholeAndInOrder) {
  Pipe pipe;
  {
    logger::Writer writer(pipe.write_end, 1 << 20);
    for (int i = 0; i < 1000; ++i)
      writer.Write(Numbered(i));
    ASSERT_TRUE(writer.Drain(10s));
  }
  pipe.CloseWriteEnd();
  std::vector<std::string> lines = Lines(pipe.ReadToEnd());
  ASSERT_EQ(lines.size(), 1000u);
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(lines[i] + "\n", Numbered(i));
}

// The reader does not read: the pipe fills, then the queue; writing goes on without waiting,
// and what could not be kept is counted in one line once the reader reads again.
TEST(Writer, AStalledReaderNeverHoldsUpTheWriterAndDropsAreCounted) {
  Pipe pipe;
  constexpr int kStalled = 20000;  // about 250 KiB: more than the pipe and the queue hold
  std::optional<logger::Writer> writer;
  writer.emplace(pipe.write_end, 16 << 10);
  auto writing = std::async(std::launch::async, [&] {
    for (int i = 0; i < kStalled; ++i)
      writer->Write(Numbered(i));
  });
  ASSERT_EQ(writing.wait_for(30s), std::future_status::ready) << "Write waited for the reader";

  auto reading = std::async(std::launch::async, [&] { return pipe.ReadToEnd(); });
  ASSERT_TRUE(writer->Drain(30s));
  writer->Write("after the stall\n");
  ASSERT_TRUE(writer->Drain(30s));
  writer.reset();
  pipe.CloseWriteEnd();
  ASSERT_EQ(reading.wait_for(30s), std::future_status::ready);
  std::vector<std::string> lines = Lines(reading.get());

  // Kept lines in order; each run of dropped ones replaced by a line that counts it; what came
  // after the stall last.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "after the stall");
  lines.pop_back();
  int kept = 0, dropped = 0, notes = 0, last = -1;
  for (const std::string& line : lines) {
    if (line.rfind("line ", 0) == 0) {
      int number = std::stoi(line.substr(5));
      EXPECT_GT(number, last) << "out of order: " << line;
      last = number;
      ++kept;
    } else {
      ASSERT_NE(line.find(" dropped"), std::string::npos) << line;
      dropped += std::stoi(line);
      ++notes;
    }
  }
  EXPECT_GE(notes, 1);
  EXPECT_EQ(kept + dropped, kStalled);
}

}  // namespace
