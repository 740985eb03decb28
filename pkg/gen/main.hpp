#pragma once

#include <string>

#include "pkg/errors/error.hpp"

namespace gen {

// Runs the five generator passes over dir and then writes the application stylesheet.
// Prints its own failures; the first one stops the pipeline and is returned. A write failure
// of passes 3 to 5 lets the run go on and is returned at its end.
errors::Result<> GeneratePages(const std::string& dir);

}  // namespace gen
