#pragma once

// The escaper functions as template functions, under the names the escaping pass appends
// to pipelines.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pkg/tmpl/template.hpp"

namespace tmpl::escape {

// Adds every escaper function to the set. Call after the caller's own functions, so that
// the escapers' names cannot be taken over.
void AddEscaperFuncs(Set& set);

// Registers escapers that run one after the other as one function of the set, and returns
// its name (which reads like the commands it replaces, "a | b"); nothing for fewer than two
// names or names that are not all escapers.
std::optional<std::string> AddEscaperChain(Set& set, std::span<const std::string> names);

}  // namespace tmpl::escape
