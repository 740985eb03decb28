/*
 * Turns raw inotify events into one callback per burst of changes. Start opens the descriptors,
 * watches the tree and only then starts the thread, which alone touches the directory map from
 * there on. The thread sleeps in poll until a counted change arrives, extends a deadline while
 * more follow, and then calls settled. Destruction writes to the eventfd and joins the thread
 * before the state and its descriptors go away.
 */
#include "pkg/render/watch.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>

namespace render {

namespace {

constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF;

using Clock = std::chrono::steady_clock;

}  // namespace

// On the heap because the thread keeps a plain pointer to it, which stays valid while the owning
// unique_ptr is moved.
struct TreeWatch::State {
  int inotify = -1;
  int wake = -1;  // an eventfd: written to stop the thread
  Filter filter;
  Settled settled;
  std::chrono::milliseconds quiet{};
  std::chrono::milliseconds longest{};
  std::map<int, std::string> directories;  // watch descriptor → path
  std::thread thread;

  ~State() {
    if (inotify >= 0) ::close(inotify);
    if (wake >= 0) ::close(wake);
  }

  // Watches dir and every directory below it.
  void watchTree(const std::string& dir) {
    // The watch is set before the listing, so an entry made in between is reported as an event
    // rather than missed. Adding a directory twice gives the same descriptor and just stores its
    // path again.
    const int wd = ::inotify_add_watch(inotify, dir.c_str(), kEvents);
    // A directory that cannot be watched is passed over with all below it; at the root this leaves
    // the map empty, and Start fails.
    if (wd < 0) return;
    directories[wd] = dir;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    while (dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = dir + "/" + name;
      struct stat info {};
      // lstat does not follow symbolic links, so a link back up the tree cannot cause endless
      // recursion.
      if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) watchTree(child);
    }
    ::closedir(listing);
  }

  // Reads what is waiting; true when a change that counts was among it.
  bool readEvents() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    bool counts = false;
    for (;;) {
      // The descriptor is non-blocking: once the queue is empty, read fails and the loop ends.
      const ssize_t got = ::read(inotify, buffer.data(), buffer.size());
      if (got <= 0) return counts;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        // Events vary in length, as the padded name follows the fixed part; advancing here keeps
        // each continue below from reading the same event again.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_IGNORED) {
          // The kernel has dropped this watch, for example because the directory was deleted.
          directories.erase(event->wd);
          continue;
        }
        const auto dir = directories.find(event->wd);
        // An event without a name concerns the watched directory itself.
        if (dir == directories.end() || event->len == 0) continue;
        const std::string path = dir->second + "/" + event->name;
        if (event->mask & IN_ISDIR) {
          if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
            // New directories have no watch yet, and what they already hold raises no event.
            watchTree(path);
            counts = true;  // a directory moved in may hold templates
          }
          continue;
        }
        if (filter(path)) counts = true;
      }
    }
  }

  // Waits for events or the stop signal; false when stopped.
  bool waitFor(std::optional<Clock::time_point> until, bool& changed) {
    std::array<pollfd, 2> fds{pollfd{inotify, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    int timeout = -1;
    if (until) {
      // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and make the loop
      // spin until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) return false;
    // Checked before the changes, so a stop wins over waiting events. An interrupted poll leaves
    // both results at zero and counts as no change.
    if (fds[1].revents != 0) return false;
    changed = (fds[0].revents & POLLIN) != 0 && readEvents();
    return true;
  }

  void run() {
    for (;;) {
      bool changed = false;
      if (!waitFor(std::nullopt, changed)) return;
      if (!changed) continue;
      const auto latest = Clock::now() + longest;
      auto settle = Clock::now() + quiet;
      // With quiet 100 ms and longest 1000 ms, changes at 0, 60 and 120 ms give a call at about
      // 220 ms; changes every 50 ms without end give one at about 1000 ms.
      while (Clock::now() < settle && Clock::now() < latest) {
        changed = false;
        if (!waitFor(std::min(settle, latest), changed)) return;
        if (changed) settle = Clock::now() + quiet;
      }
      // Runs on this thread, so changes made meanwhile wait in the inotify queue and start the
      // next round.
      settled();
    }
  }
};

TreeWatch::TreeWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

errors::Result<std::unique_ptr<TreeWatch>> TreeWatch::Start(const std::string& root, Filter filter,
                                                            Settled settled,
                                                            std::chrono::milliseconds quiet,
                                                            std::chrono::milliseconds longest) {
  auto state = std::make_unique<State>();
  state->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify < 0) return errors::Fail(std::string("inotify: ") + std::strerror(errno));
  state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake < 0) return errors::Fail(std::string("eventfd: ") + std::strerror(errno));
  state->filter = std::move(filter);
  state->settled = std::move(settled);
  state->quiet = quiet;
  state->longest = longest;
  state->watchTree(root);
  if (state->directories.empty()) return errors::Fail("inotify: cannot watch " + root);
  State* running = state.get();
  state->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<TreeWatch>(new TreeWatch(std::move(state)));
}

TreeWatch::~TreeWatch() {
  // An eventfd takes an 8-byte integer. The value is not read back, so the descriptor stays
  // readable and a thread busy in settled still sees the stop at its next poll; the join waits for
  // that call to finish.
  const std::uint64_t one = 1;
  (void)!::write(state_->wake, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace render
