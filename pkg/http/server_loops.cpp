/*
 * Runs each event loop on a pool thread and gives the loop a new thread when a handler holds the
 * old one too long. The worker's turn counter decides who owns the loop: the handler's thread and
 * the watchdog both try to move it on by compare-exchange, and one of them wins. EnterHandler and
 * LeaveHandler must therefore come in pairs around a handler. A thread that loses its turn leaves
 * RunLoop and posts its unfinished exchange back to the loop.
 */
#include "pkg/http/server_loops.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace http::detail {

namespace {

// Points to the LoopRun on RunLoop's stack and is null outside that loop.
thread_local LoopRun* current_run = nullptr;

std::int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// One event loop per processor this process may run on (its affinity mask, which a container
// or taskset narrows), not per processor of the machine.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency may return 0 when the number is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::unique_ptr<Worker>> MakeWorkers(unsigned count) {
  if (count == 0) count = UsableProcessors();
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < count; ++i)
    workers.push_back(std::make_unique<Worker>());
  return workers;
}

}  // namespace

// The pool size reads workers_, which is declared before pool_ and so is built first. With 4 loops
// and max_threads 2 the bound becomes 5.
EventLoops::EventLoops(unsigned count, std::chrono::microseconds handler_time_on_loop,
                       std::size_t max_threads, std::function<void(std::string_view)> log)
    : workers_(MakeWorkers(count)),
      handler_time_on_loop_(handler_time_on_loop),
      pool_(std::max(max_threads, workers_.size() + 1), std::move(log)) {}

EventLoops::~EventLoops() {
  StopWatchdog();
}

LoopRun* EventLoops::CurrentRun() {
  return current_run;
}

bool EventLoops::Start() {
  bool started = true;
  for (auto& worker : workers_)
    started = started && StartLoopThread(*worker, 0);
  try {
    if (started) watchdog_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    started = false;
  }
  return started;
}

void EventLoops::Stop() {
  // The watchdog is joined first, so it cannot start another loop thread during the stop.
  StopWatchdog();
  for (auto& worker : workers_)
    worker->context.stop();
  pool_.Stop();
}

bool EventLoops::WaitForThreads(std::chrono::milliseconds timeout) {
  return pool_.WaitForThreads(timeout);
}

void EventLoops::RunLoop(Worker& worker, std::uint64_t turn) {
  LoopRun run{worker, turn, false, {}};
  current_run = &run;
  // run_one returns 0 once the context is stopped or out of work. A replaced thread must not take
  // another event, since the loop now belongs to its successor.
  while (!run.replaced && worker.context.run_one() > 0) {
  }
  current_run = nullptr;
  if (run.handover) asio::post(worker.context, std::move(run.handover));
}

bool EventLoops::StartLoopThread(Worker& worker, std::uint64_t turn) {
  return pool_.Submit([this, &worker, turn] { RunLoop(worker, turn); });
}

void EventLoops::EnterHandler(LoopRun& run) {
  // Stored before the turn, so a watchdog that reads the odd turn also sees this start time.
  run.worker.handler_since.store(SteadyNanos(), std::memory_order_relaxed);
  ++run.turn;
  // Ordered against the watchdog's going to sleep: either it sees this handler, or this
  // thread sees it asleep and wakes it.
  run.worker.turn.store(run.turn, std::memory_order_seq_cst);
  if (watchdog_asleep_.load(std::memory_order_seq_cst) && watchdog_asleep_.exchange(false)) {
    // The watchdog holds this mutex from its check until it waits, so the notification cannot fall
    // between the two.
    std::lock_guard lock(watch_mutex_);
    watch_wake_.notify_one();
  }
}

// A handler entered at turn 7 moves it to 8 and keeps the loop. If the turn was already moved, the
// exchange fails; the counter only grows, so an old turn cannot match again.
bool EventLoops::LeaveHandler(LoopRun& run) {
  std::uint64_t expected = run.turn;
  if (run.worker.turn.compare_exchange_strong(expected, run.turn + 1, std::memory_order_acq_rel)) {
    ++run.turn;
    return true;
  }
  run.replaced = true;
  return false;
}

// run.turn is left as it was, so the later LeaveHandler fails and reports the handover. A second
// call in the same handler fails its exchange and starts no further thread.
void EventLoops::Release(LoopRun& run) {
  std::uint64_t turn = run.turn;
  if (turn % 2 == 1 &&
      run.worker.turn.compare_exchange_strong(turn, turn + 1, std::memory_order_acq_rel)) {
    StartLoopThread(run.worker, turn + 1);
  }
}

void EventLoops::Watch() {
  using namespace std::chrono;
  const auto limit = duration_cast<nanoseconds>(handler_time_on_loop_).count();
  // A limit of 2 ms gives a 500 microsecond interval and 200 quiet rounds; 40 ms is cut to 5 ms
  // and 20 rounds.
  const auto interval = std::clamp<microseconds>(
      duration_cast<microseconds>(handler_time_on_loop_) / 4, microseconds(100), milliseconds(5));
  // Rounds without any handler before the watchdog sleeps (about 100 ms at the least).
  const int quiet_rounds = static_cast<int>(std::max<long>(1, 100'000 / interval.count()));
  std::vector<std::uint64_t> seen(workers_.size());
  int quiet = 0;
  std::unique_lock lock(watch_mutex_);
  while (!watch_stop_) {
    watch_wake_.wait_for(lock, interval, [&] { return watch_stop_; });
    if (watch_stop_) break;
    bool busy = false;
    const std::int64_t now = SteadyNanos();
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      Worker& worker = *workers_[i];
      std::uint64_t turn = worker.turn.load(std::memory_order_acquire);
      // A changed turn counts as activity even if the handler has already ended, so short handlers
      // keep the watchdog awake.
      if (turn != seen[i]) busy = true;
      seen[i] = turn;
      if (turn % 2 == 0) continue;
      busy = true;
      if (now - worker.handler_since.load(std::memory_order_relaxed) < limit) continue;
      // The handler is still the one that started then (the turn has not moved): the loop
      // goes on with a new thread from the next turn.
      if (worker.turn.compare_exchange_strong(turn, turn + 1, std::memory_order_acq_rel)) {
        seen[i] = turn + 1;
        StartLoopThread(worker, turn + 1);
      }
    }
    quiet = busy ? 0 : quiet + 1;
    if (quiet < quiet_rounds) continue;
    quiet = 0;
    // The flag is set before the turns are read again, the mirror of EnterHandler's order, so a
    // handler starting at this moment is not missed by both sides.
    watchdog_asleep_.store(true, std::memory_order_seq_cst);
    bool running = false;
    for (auto& worker : workers_)
      running = running || worker->turn.load(std::memory_order_seq_cst) % 2 == 1;
    if (!running) {
      watch_wake_.wait(lock, [&] { return watch_stop_ || !watchdog_asleep_.load(); });
    }
    watchdog_asleep_.store(false);
  }
}

void EventLoops::StopWatchdog() {
  {
    // Setting the flag under the mutex keeps the watchdog from missing it just before a wait. Once
    // joined, the thread is no longer joinable, so the destructor may call this again after Stop.
    std::lock_guard lock(watch_mutex_);
    watch_stop_ = true;
    watch_wake_.notify_all();
  }
  if (watchdog_.joinable()) watchdog_.join();
}

}  // namespace http::detail
