#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace logger {

// Bytes for a file descriptor, written by a thread of their own, so that a reader that stops
// reading (a stalled pipe, a terminal on hold) never holds up the code that prints: an event
// loop must not wait on its log. Pieces go out in the order they were handed in. When the
// bytes waiting reach the capacity, further pieces are dropped and counted, and once there is
// room again a line "N lines dropped" goes out in their place.
class Writer {
 public:
  Writer(int fd, std::size_t capacity);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Queues the bytes as one piece (usually one line with its line end). Never blocks on the
  // descriptor.
  void Write(std::string_view bytes);
  // Waits at most bound until everything queued so far has been written; false on time-out.
  bool Drain(std::chrono::milliseconds bound);

 private:
  void Run();
  void QueueDroppedNote();

  const int fd_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the writing thread: something to write, or stop
  std::condition_variable written_;  // Drain: the queue was written
  std::string queued_;
  std::size_t in_flight_ = 0;  // bytes taken by the writing thread and not yet written
  std::size_t dropped_ = 0;
  bool stopping_ = false;
  bool running_ = false;
};

// The process's writers for standard output and standard error (1 MiB each). They live for
// the whole process; what is queued is written out at exit, within a bound.
Writer& Out();
Writer& Err();

// Out().Write(line + "\n").
void PrintOut(std::string_view line);

}  // namespace logger
