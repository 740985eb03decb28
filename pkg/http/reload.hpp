#pragma once

// What the process does when it is told to take its files again (SIGHUP to a server that
// handles signals): reopen a log that was rotated, read certificates anew. Each part of the
// program that holds such a file registers a hook; the hooks run one after another, in the
// order they were added, on a thread of the server that caught the signal.
//
//   http::AddReloadHook([log] { if (auto r = log->Reopen(); !r) logger::Print(r.error().message);
//   });

#include <functional>

namespace http {

// Adds a hook; from any thread, at any time (also from a hook: it runs from the next reload on).
void AddReloadHook(std::function<void()> hook);

// Runs every hook once, in the order they were added.
void RunReloadHooks();

// Ignores SIGHUP, SIGUSR1, SIGUSR2 and SIGPIPE until a server that handles signals takes them
// over: a log rotation tool or an operator's habit must not end the program while it starts
// (the generator may run for a while). The entry point calls it first.
void IgnoreOperatorSignals();

}  // namespace http
