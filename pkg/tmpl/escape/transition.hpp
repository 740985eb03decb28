#pragma once

// How template text moves the escaper's context.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "pkg/tmpl/escape/context.hpp"

namespace tmpl::escape {

// One step over the start of `s`: the context after it and how many bytes it consumed. A
// step ends at every change of state, at a special end tag (`</script`) and at the end of
// an attribute value; inside an attribute value the text is read HTML-decoded.
std::pair<Context, size_t> ContextAfterText(Context c, std::string_view s);

// The context after all of `s`.
Context ContextAfterAll(Context c, std::string_view s);

// The raw transition of the context's own state over `s`, without the attribute-value and
// end-tag handling of ContextAfterText (used to strip tags from trusted HTML).
std::pair<Context, size_t> TransitionState(State state, Context c, std::string_view s);

// Inside the value of a script's type attribute that template text alone does not give
// (an action, or text that goes on past the node): the script is JavaScript, and a later
// type attribute, which browsers ignore, changes nothing.
void MarkScriptTypeUnknown(Context& c);

}  // namespace tmpl::escape
