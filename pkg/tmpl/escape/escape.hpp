#pragma once

// The escaping pass: follows the HTML, CSS and JS context through a template and appends
// the right escapers to every action, so that executing the template escapes each value
// for the place it lands in.

#include <string>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/template.hpp"

namespace tmpl::escape {

// Rewrites the template `name` of the set and the templates it calls: escapers appended to
// actions, HTML comments removed from text, per-context copies of called templates added
// ("t$htmltemplate_stateAttr_..."). The set must hold the escaper functions
// (AddEscaperFuncs) before it is parsed. On failure the set is left unchanged and must not
// be executed; messages read `html/template:NAME:LINE:COL: what is wrong`.
errors::Result<void> EscapeTemplate(Set& set, const std::string& name);

}  // namespace tmpl::escape
