#pragma once

#include <string_view>

namespace http {

// The media type for a file extension (".css", with its dot; compared without case), or
// empty text when the extension is not known. Text types carry "; charset=utf-8".
std::string_view TypeByExtension(std::string_view extension);

// The extension of the last element of a path, dot included: "a/b.tar.gz" → ".gz";
// "a.d/file" → "".
std::string_view Extension(std::string_view path);

}  // namespace http
