#pragma once

// The builtin functions of templates and text/template's own escapers (html, js, urlquery).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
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

// What a parameter of a builtin accepts, which decides how nil and absent values arrive.
enum class ParamType : uint8_t {
  kValue,   // any value as it is, absent values included (Go's reflect.Value parameters)
  kAny,     // any value; absent values arrive as null (Go's interface{} parameters)
  kString,  // a plain string (printf's format)
};

// One builtin function: everything the parser and the executor need to know of it. The
// table of them is in funcs.cpp; a new builtin is one more row there.
struct BuiltinFunc {
  // How the executor runs it.
  enum class Form : uint8_t {
    kPlain,  // arguments evaluated and checked, then `call`
    kAnd,    // short-circuit: arguments evaluated in turn until one decides
    kOr,
    kCall,  // calls its first argument, a function value, with the rest
  };
  std::string_view name;
  int fixed;        // arguments it takes at least
  bool variadic;    // and more
  ParamType first;  // what its first argument accepts
  ParamType rest;   // and the others
  Form form = Form::kPlain;
  // A failure's message is what Go's builtin reports; the executor adds `error calling NAME: `.
  errors::Result<Value> (*call)(std::span<const Value> args) = nullptr;

  ParamType Param(size_t index) const { return index == 0 ? first : rest; }
};

// The builtin of that name, or nullptr.
const BuiltinFunc* FindBuiltin(std::string_view name);

}  // namespace tmpl
