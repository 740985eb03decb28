#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

// Reading the template that a part or layout element names in its src attribute.
namespace partial {

// The file src names: one leading "/" removed, then its first ".tpl" replaced by ".gen.tpl", so
// the included template is used in its generated form. A src without ".tpl" names a plain file,
// used unchanged. "/app/parts/card.tpl" and "app/parts/card.tpl" both give
// "app/parts/card.gen.tpl"; "//etc/x" keeps one "/".
std::string IncludePath(std::string_view src);

// Reads the whole file. Failures read like "open app/parts/card.gen.tpl: no such file or
// directory".
errors::Result<std::string> ReadFile(const std::string& path);

}  // namespace partial
