#pragma once

#include <string>

namespace gen {

// Moves every script element of the template that has neither a non-empty inline nor a
// non-empty src attribute into its own file app/pub/gen/<class><n>.gen.js (n counting the
// moved scripts from 0), wrapped to run once per load and to call the script's unload when
// the component leaves the page, and puts one loader tag per file at the start of the first
// element carrying the component class, or at the start of the template when no element
// carries it. Returns the rewritten template. A script file that
// cannot be written is printed, not reported.
std::string ProcessJs(const std::string& htmlStr, const std::string& className);

}  // namespace gen
