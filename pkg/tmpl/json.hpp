#pragma once

// JSON strings as Go's encoding/json writes them: quotes, backslash and control bytes
// escaped (\b \f \n \r \t by name, the others as \u00XX), "<", ">" and "&" written as
// \u003c \u003e \u0026 and U+2028, U+2029 as \u2028 \u2029, so that the text is safe
// inside HTML and JavaScript; each byte of invalid UTF-8 stands for U+FFFD.

#include <string>
#include <string_view>

namespace tmpl {

// How a byte of invalid UTF-8 is written.
enum class InvalidUTF8 {
  kEscape,           // as the escape \ufffd (Go's encoding/json)
  kReplacementChar,  // as U+FFFD itself, in UTF-8
};

// Appends s as a quoted JSON string.
void AppendJSONString(std::string& out, std::string_view s,
                      InvalidUTF8 invalid = InvalidUTF8::kEscape);

}  // namespace tmpl
