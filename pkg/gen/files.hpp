#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace gen {

// Reads the whole file. Failures read like "open app/x.tpl: no such file or directory".
errors::Result<std::string> ReadFile(const std::string& path);

// Creates or truncates the file and writes data whole. A newly created file gets permission
// bits 0655 (before the process's file-creation mask); an existing file keeps its own. No
// directory is created.
errors::Result<> WriteFile(const std::string& path, std::string_view data);

// The message of a failed system call on path: "<op> <path>: <reason>", reason from errno.
std::string SystemFailure(std::string_view op, const std::string& path, int error);

}  // namespace gen
