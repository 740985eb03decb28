#pragma once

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

}  // namespace img
