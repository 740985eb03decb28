#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pkg/errors/error.hpp"

namespace img {

// Starts program, found by name on PATH, with args as its arguments (each one passed unchanged,
// no shell involved), and waits for it to end. Standard input is /dev/null; standard output and
// standard error are collected and discarded. Fails when the program cannot be started
// ("exec: "convert": executable file not found in $PATH") or does not exit with status 0
// ("exit status 1", "signal: killed").
errors::Result<> RunProgram(const std::string& program, const std::vector<std::string>& args);

// Why a bounded run failed: the message, and whether the run was stopped at its limit.
struct RunFailure {
  errors::Error error;
  bool timedOut = false;
};

// RunProgram with a bound on the run's time, output included: past limit the program and every
// process in its process group (it leads one of its own) get SIGTERM, then after a second of
// grace SIGKILL, and the run fails with "stopped after 60 s, its time limit". No limit waits as
// long as the program runs.
std::expected<void, RunFailure> RunProgramWithin(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 std::optional<std::chrono::milliseconds> limit);

}  // namespace img
