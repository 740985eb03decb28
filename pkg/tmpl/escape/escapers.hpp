#pragma once

// The escaper functions as template functions, under the names the escaping pass appends
// to pipelines.

#include <string_view>

#include "pkg/tmpl/template.hpp"

namespace tmpl::escape {

// Adds every escaper function to the set. Call after the caller's own functions, so that
// the escapers' names cannot be taken over.
void AddEscaperFuncs(Set& set);

}  // namespace tmpl::escape
