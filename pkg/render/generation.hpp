#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pkg/errors/error.hpp"

// Whether the generated pages may be served. A failed generation leaves some templates new,
// some old and some half processed (a part or layout element left in place), so until a
// generation succeeds no page is rendered: every page answers 500.
namespace render {

// Runs the generator over dir (relative to the working directory) and records its outcome. A
// failure is also kept for the line after "Server Running" that says the pages are not being
// served. After a success every generated template is checked (CheckTemplates) and each
// failure printed as one line.
void GeneratePages(const std::string& dir);

// Parses and escapes every generated template below dir once, in walk order, as a request
// would; the failures, each with the author's file and line added where it is found.
std::vector<errors::Error> CheckTemplates(const std::string& dir);

// Records the outcome of a generation: its failure, or none after a success.
void SetGenerationFailure(std::optional<errors::Error> failure);

// The failure of the last generation, when it failed.
std::optional<errors::Error> GenerationFailure();

// The one line that says the pages are not being served, with the failure's message.
std::string PagesNotServedLine(const errors::Error& failure);

// Held shared by every rendering in development mode and exclusively while the pages are
// regenerated there, so that a request sees the whole old set or the whole new one.
std::shared_mutex& PagesLock();

// Development mode: VORN_DEV is "1" at start. Failures are then shown to the browser with their
// message and location instead of a bare "Internal Server Error".
bool DevelopmentMode();

}  // namespace render
