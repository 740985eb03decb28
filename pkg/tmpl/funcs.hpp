#pragma once

// The builtin functions of templates and text/template's own escapers (html, js, urlquery).

#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/node.hpp"
#include "pkg/tmpl/value.hpp"

namespace tmpl {

// The escapers behind the builtins html, js and urlquery.
void AppendHTMLEscape(std::string& out, std::string_view s);
std::string HTMLEscapeString(std::string_view s);
void AppendJSEscape(std::string& out, std::string_view s);
std::string JSEscapeString(std::string_view s);
std::string URLQueryEscape(std::string_view s);

// The truth of a value in if, with, and, or and not.
inline bool Truth(const Value& v) {
  return v.kind() == Kind::kBool ? v.AsBool() : v.IsTrue();
}

namespace builtin {

std::string_view Name(Builtin b);

// How many arguments a builtin takes: at least `fixed`, more only when `variadic`.
struct Arity {
  int fixed;
  bool variadic;
};
Arity ArityOf(Builtin b);

// Calls a builtin other than and, or and call (which the executor evaluates itself) with
// evaluated arguments. A failure's message is what Go's builtin reports; the executor adds
// `error calling NAME: `.
errors::Result<Value> Call(Builtin b, std::span<const Value> args);

// The comparisons, shared with the executor.
errors::Result<bool> Eq(const Value& a, std::span<const Value> rest);
errors::Result<bool> Lt(const Value& a, const Value& b);

}  // namespace builtin

}  // namespace tmpl
