#pragma once

// Escapers for URLs and srcset values.

#include <string>
#include <string_view>

#include "pkg/tmpl/escape/content.hpp"

namespace tmpl::escape {

// "#ZgotmplZ" for a URL whose scheme is other than http, https or mailto (javascript:,
// data:, vbscript:, ...); relative URLs and trusted URLs pass.
bool URLFilter(std::string_view s, ContentType t, std::string& out);
// Percent-encodes what may not stand in a URL, keeping valid escapes and the reserved
// characters, so the URL keeps its meaning (trusted URLs are only normalised).
bool URLNormalize(std::string_view s, ContentType t, std::string& out);
// Percent-encodes everything but the unreserved characters, for a query or fragment part.
bool URLEscape(std::string_view s, ContentType t, std::string& out);
// A srcset value: each candidate's URL filtered and normalised, its descriptor kept only
// when it is plain ("2x", "100w"); trusted srcsets pass.
bool SrcsetEscape(std::string_view s, ContentType t, std::string& out);

bool IsSafeURL(std::string_view s);

// What URLNormalize (`norm`) or URLEscape of plain text followed by the attribute escaper
// write, in one pass: of the bytes a URL keeps, the attribute escaper changes only '&' and
// '+', which only normalising keeps.
void AppendURLInAttr(std::string_view s, bool norm, std::string& out);

}  // namespace tmpl::escape
