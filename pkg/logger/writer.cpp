#include "pkg/logger/writer.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace logger {

namespace {

constexpr std::size_t kStandardCapacity = 1 << 20;
// What exit waits for the queued output, so that a stalled reader cannot keep the process.
constexpr std::chrono::milliseconds kExitDrain{2000};

// Writes all of bytes, waiting for the descriptor where it is non-blocking. Gives up on a
// failure other than an interruption: a closed reader loses what it did not read.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      return;
    }
  }
}

}  // namespace

Writer::Writer(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {}

Writer::~Writer() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // The thread holds this object; it is told to stop and waited for. A writer that must not
  // wait on its descriptor is never destroyed (the standard ones live for the process).
  written_.wait(lock, [&] { return !running_; });
}

void Writer::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!running_ && !stopping_) {
    running_ = true;
    std::thread([this] { Run(); }).detach();
  }
  if (queued_.size() + in_flight_ + bytes.size() > capacity_) {
    ++dropped_;
    return;
  }
  if (dropped_ > 0) QueueDroppedNote();
  queued_.append(bytes);
  wake_.notify_one();
}

void Writer::QueueDroppedNote() {
  queued_ += std::to_string(dropped_);
  queued_ += dropped_ == 1 ? " line dropped\n" : " lines dropped\n";
  dropped_ = 0;
}

bool Writer::Drain(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, bound, [&] { return queued_.empty() && in_flight_ == 0; });
}

void Writer::Run() {
  std::string taking;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return !queued_.empty() || stopping_; });
    if (queued_.empty() && stopping_) break;
    taking.swap(queued_);
    in_flight_ = taking.size();
    lock.unlock();
    WriteAll(fd_, taking);
    taking.clear();
    lock.lock();
    in_flight_ = 0;
    // Room came back: the pieces dropped meanwhile are accounted for at once, not only when
    // the next piece arrives.
    if (dropped_ > 0) QueueDroppedNote();
    written_.notify_all();
  }
  running_ = false;
  written_.notify_all();
}

namespace {

// Created on first use and never destroyed: lines printed while the process ends (from
// another thread, from a static destructor) still have a writer.
Writer* MakeStandard(int fd) {
  auto* writer = new Writer(fd, kStandardCapacity);
  static const bool exit_drain_registered = [] {
    std::atexit([] {
      Out().Drain(kExitDrain);
      Err().Drain(kExitDrain);
    });
    return true;
  }();
  (void)exit_drain_registered;
  return writer;
}

}  // namespace

Writer& Out() {
  static Writer* writer = MakeStandard(STDOUT_FILENO);
  return *writer;
}

Writer& Err() {
  static Writer* writer = MakeStandard(STDERR_FILENO);
  return *writer;
}

void PrintOut(std::string_view line) {
  std::string piece(line);
  piece.push_back('\n');
  Out().Write(piece);
}

}  // namespace logger
