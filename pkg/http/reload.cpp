#include "pkg/http/reload.hpp"

#include <csignal>
#include <mutex>
#include <vector>

namespace http {

namespace {

struct Hooks {
  std::mutex mutex;  // guards list
  std::vector<std::function<void()>> list;
  std::mutex running;  // held while hooks run, so that two reloads never interleave
};

// Never destroyed: a signal may arrive while the process ends.
Hooks& TheHooks() {
  static Hooks& hooks = *new Hooks;
  return hooks;
}

}  // namespace

void AddReloadHook(std::function<void()> hook) {
  if (!hook) return;
  Hooks& hooks = TheHooks();
  std::lock_guard lock(hooks.mutex);
  hooks.list.push_back(std::move(hook));
}

void RunReloadHooks() {
  Hooks& hooks = TheHooks();
  std::lock_guard run(hooks.running);
  std::vector<std::function<void()>> list;
  {
    std::lock_guard lock(hooks.mutex);
    list = hooks.list;
  }
  for (const auto& hook : list)
    hook();
}

void IgnoreOperatorSignals() {
  for (int number : {SIGHUP, SIGUSR1, SIGUSR2, SIGPIPE})
    std::signal(number, SIG_IGN);
}

}  // namespace http
