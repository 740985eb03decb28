#pragma once

#include <map>
#include <source_location>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/template.hpp"
#include "pkg/tmpl/value.hpp"
#include "pkg/vorn/request.hpp"
#include "pkg/vorn/response.hpp"

namespace render {

// The data one template execution sees, by key.
using Props = std::map<std::string, tmpl::Value>;
using Funcs = tmpl::FuncMap;

// Renders the generated form of the page template fp for req:
//   - fp containing "app/" is used as it is (relative to the working directory unless it is
//     absolute); any other fp is relative to the directory of the calling handler's source
//     file, taken below app/ in the working directory when that directory lies in an app/
//     tree (GeneratedPathFrom);
//   - the first ".tpl" of the path becomes ".gen.tpl";
//   - the template sees the caller's props and funcs (filled in place) plus "Sess" (a copy of
//     the request's session), "Req" (the request) and the function "HasRole" on that copy.
// The page text, or the failure's message: a file that cannot be read ("open PATH: no such
// file or directory"), a parse failure or an execution failure, whose output is dropped; or,
// while the last generation failed, the line saying the pages are not being served.
errors::Result<std::string> Template(
    std::string_view fp, vorn::Req& req,
    const std::source_location& caller = std::source_location::current());
errors::Result<std::string> Template(
    std::string_view fp, vorn::Req& req, Props& props,
    const std::source_location& caller = std::source_location::current());
errors::Result<std::string> Template(
    std::string_view fp, vorn::Req& req, Props& props, Funcs& funcs,
    const std::source_location& caller = std::source_location::current());

// Answers with what Template gave: the page (as text/html; charset=utf-8 unless the handler set
// a type), or, for a failure, status 500 with the plain-text body "Internal Server Error". The
// failure's message, which names files of the server, is printed on standard output as one
// line (control bytes as \xHH) and sent only in development mode. While the last generation
// failed every page answers so, without a printed line.
void Send(vorn::Res res, const errors::Result<std::string>& page);

// The path Template reads for fp when called from the source file of caller.
std::string GeneratedPath(std::string_view fp, const std::source_location& caller);

// The path Template reads for fp when called from a source file in sourceDir: a sourceDir with
// an "app" segment counts from its last one on, relative to the working directory
// ("/src/vorn/app/route/home" gives "app/route/home"); any other stays as it is.
std::string GeneratedPathFrom(std::string_view fp, std::string_view sourceDir);

}  // namespace render
