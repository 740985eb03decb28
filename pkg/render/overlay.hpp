#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/render/live.hpp"

// What development mode adds to pages: the live-reload script, the error page with the
// author's source around the failing line, and the events the script listens to.
namespace render::overlay {

// The path of the reload events, below the static files so that no application route is taken.
inline constexpr std::string_view kEventsPath = "/app/pub/_vorn/events";

// The page with the live-reload script put before its last </body> (or at its end): the script
// listens for the regenerations after `generation` and reloads the page after a successful
// one, or lays the failure over the page after a failed one.
std::string WithReloadScript(std::string_view page, std::uint64_t generation);

// A whole HTML page showing the failure: its message, the file and line it names and a few lines
// of that file around the line; with the reload script, so that it goes away after the next
// successful regeneration.
std::string FailurePage(std::string_view message, std::uint64_t generation);

// The body of one answer on the events path: the regeneration as one server-sent event
// ("reload", or "failure" with the overlay's text as JSON), or only a comment when nothing
// happened after the one the browser saw. The browser connects again after the retry time.
std::string EventStream(const live::Regeneration& regeneration, std::uint64_t seen);

// The overlay's text for a failure: the message, then "FILE:LINE" and the numbered source
// lines around it when the message names a template line that can be read.
std::string FailureText(std::string_view message);

}  // namespace render::overlay
