#pragma once

#include <string>

#include "pkg/errors/error.hpp"

namespace gen {

// Runs the five generator passes over dir and then writes the application stylesheet.
// Prints its own failures; the first one stops the pipeline and is returned. A write failure
// of passes 3 to 5 lets the run go on and is returned at its end.
errors::Result<> GeneratePages(const std::string& dir);

struct GenerateOptions {
  // Flush the file system to the disk at the end, a failure of that failing the run. Off for
  // the regenerations of development mode, where speed matters and the next save regenerates.
  bool syncToDisk = true;
};
errors::Result<> GeneratePages(const std::string& dir, const GenerateOptions& options);

}  // namespace gen
