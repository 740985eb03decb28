#pragma once

// Go's fmt printing of template values: Sprint, Sprintln and Sprintf with Go's verbs, flags,
// widths, precisions and its in-band error texts ("%!d(string=x)", "%!d(MISSING)").

#include <span>
#include <string>
#include <string_view>

#include "pkg/tmpl/value.hpp"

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

// Go's strconv.Quote: a double-quoted Go string literal with Go's escapes.
std::string QuoteString(std::string_view s, bool ascii_only = false);
// Go's time.Time.String without the monotonic part: "2006-01-02 15:04:05.999999999 -0700 MST".
std::string FormatInstant(const Instant& t);
// Go's %v of a float64: the shortest form that reads back, %e style for large and small.
void AppendFloat(std::string& out, double f);
// The same for the usual float, one whose shortest form has at most 15 digits and no
// exponent (1.5, 0.25, 1999.99): writes it and returns true; false, writing nothing, for
// the rest. Such text holds only digits, '.' and '-'.
bool AppendPlainFloat(std::string& out, double f);

}  // namespace tmpl
