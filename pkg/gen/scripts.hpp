#pragma once

#include <string>

namespace gen {

// Moves every classic script and module of the template into its own file
// app/pub/gen/<class><n>.gen.js (n counting the moved scripts from 0) and puts one loader tag
// per file at the start of the first element carrying the component class, or at the start
// of the template when no element carries it. A classic script is wrapped to run once per
// load and to call the script's unload when the component leaves the page; a module keeps
// its body at its top level, followed by the same watch, and is loaded as a module.
// Scripts stay where they are when they have a non-empty inline or src attribute, hold no
// code (placeholders), are data (an import map, JSON, a client-side template: any type that
// is not JavaScript or module), or stand inside a template, svg or math element; the loader
// never goes inside those either, nor into an element whose content is text (textarea,
// noscript, ...). Returns the rewritten template. A script file that cannot be written is
// printed, not reported.
std::string ProcessJs(const std::string& htmlStr, const std::string& className);

// Prints a warning naming the template and line for every script that ProcessJs would move
// while its code holds "{{": a generated script file is served as it is, so template actions
// in it are never executed. page is the template as its author wrote it.
void WarnActionsInMovedScripts(const std::string& path, const std::string& page);

}  // namespace gen
