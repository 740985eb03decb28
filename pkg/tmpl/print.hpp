#pragma once

// Go's fmt printing of template values: Sprint, Sprintln and Sprintf with Go's verbs, flags,
// widths, precisions and its in-band error texts ("%!d(string=x)", "%!d(MISSING)").

#include <span>
#include <string>
#include <string_view>

#include "pkg/tmpl/value.hpp"

// Quoting and float formatting, which printing is built on, for the callers that print.
#include "pkg/tmpl/floats.hpp"
#include "pkg/tmpl/quote.hpp"

namespace tmpl {

// Operands printed with %v; a space between two operands when neither is a string kind.
void AppendSprint(std::string& out, std::span<const Value> args);
std::string Sprint(std::span<const Value> args);
// Operands printed with %v, always separated by spaces, with a line end after the last.
void AppendSprintln(std::string& out, std::span<const Value> args);
std::string Sprintln(std::span<const Value> args);
// Go's fmt.Sprintf.
void AppendSprintf(std::string& out, std::string_view format, std::span<const Value> args);
std::string Sprintf(std::string_view format, std::span<const Value> args);

// Go's time.Time.String without the monotonic part: "2006-01-02 15:04:05.999999999 -0700 MST".
std::string FormatInstant(const Instant& t);

}  // namespace tmpl
