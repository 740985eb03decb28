#pragma once

// Instants as Go's time.Time shows them: its layout-based Format and the methods templates
// call on an instant (.Expires.Format "2006-01-02", .Expires.Unix).

#include <string>
#include <string_view>

#include "pkg/tmpl/value.hpp"

namespace tmpl {

// Go's time.Time.Format: the reference time Mon Jan 2 15:04:05 MST 2006 in `layout` stands
// for the parts of t ("2006-01-02T15:04:05Z07:00" is RFC 3339).
std::string FormatTime(const Instant& t, std::string_view layout);

// The methods of an instant that templates may call.
enum class InstantMethod {
  kNone,
  kFormat,  // one string argument
  kString,
  kUnix,
  kUnixMilli,
  kUnixNano,
  kYear,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kNanosecond,
  kYearDay,
  kUTC,
};

InstantMethod FindInstantMethod(std::string_view name);
// The method's result; `layout` is Format's argument.
Value CallInstantMethod(const Instant& t, InstantMethod method, std::string_view layout);

}  // namespace tmpl
