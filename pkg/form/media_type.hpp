#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/errors/error.hpp"

namespace form {

// A header value of the shape "type; name=value; name="quoted value"": Content-Type,
// Content-Disposition.
struct MediaType {
  std::string type;  // lower-cased: "multipart/form-data", "form-data"
  std::vector<std::pair<std::string, std::string>> params;  // names lower-cased, values unquoted

  // The value of the parameter (name in lower case), or empty text.
  std::string_view Param(std::string_view name) const;
  bool HasParam(std::string_view name) const;
};

// Parses a media type with its parameters. Quoted values lose their quotes and backslash
// escapes; "name*=UTF-8''%e2%82%ac" values (RFC 2231/5987) are decoded and stand for "name".
// Fails for an empty type, a parameter without "=" or with a bad name, an unterminated quoted
// value, and a parameter given twice.
errors::Result<MediaType> ParseMediaType(std::string_view text);

}  // namespace form
