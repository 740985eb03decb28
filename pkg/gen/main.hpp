#pragma once

#include <string>

#include "pkg/errors/error.hpp"

namespace gen {

// Runs the five generator passes over dir and then writes the application stylesheet.
// Prints its own failures; the first one stops the pipeline and is returned.
errors::Result<> GeneratePages(const std::string& dir);

}  // namespace gen
