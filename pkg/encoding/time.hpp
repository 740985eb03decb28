#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/value.hpp"

namespace encoding {

// The instant as RFC 3339 text in its own zone offset: "2025-03-02T14:05:09.5+01:00". The
// fraction of the second has its trailing zeros removed (no "." when it is zero) and a zero
// offset is written "Z". Fails when the year is outside 0..9999, which RFC 3339 cannot hold.
errors::Result<std::string> FormatRFC3339(const tmpl::Instant& t);

// Reads RFC 3339 date-time text ("T" and "Z" in upper case, fraction optional, offset "Z" or
// +hh:mm / -hh:mm). The instant keeps the offset it was written with; it carries the local
// zone's name when that offset is the local one at that instant, "UTC" for "Z".
errors::Result<tmpl::Instant> ParseRFC3339(std::string_view text);

// Now in the process's local time zone.
tmpl::Instant LocalNow();

}  // namespace encoding
