#pragma once

// Go's strconv quoting: Go string and rune literals with Go's escapes.

#include <string>
#include <string_view>

namespace tmpl {

// Go's unicode.IsPrint, approximated outside Latin-1 by excluding the format and separator
// characters that matter in practice.
bool IsPrint(char32_t r);
// The rune as it stands inside a literal quoted with `quote`: itself when printable (and
// ASCII, if asked), else Go's escape for it.
void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only);
// s quoted with `quote`, each invalid byte written \xNN.
std::string QuoteWith(std::string_view s, char quote, bool ascii_only);
// Go's strconv.Quote: a double-quoted Go string literal with Go's escapes.
std::string QuoteString(std::string_view s, bool ascii_only = false);
// Go's strconv.CanBackquote: whether s can be written as a raw `...` literal.
bool CanBackquote(std::string_view s);

}  // namespace tmpl
