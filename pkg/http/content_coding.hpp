#pragma once

#include <string_view>

namespace http {

enum class ContentCoding { kIdentity, kGzip, kBrotli };

// The Content-Encoding token of a coding: "br", "gzip"; empty for identity.
std::string_view CodingToken(ContentCoding coding);

// The coding to answer with, by the request's Accept-Encoding (RFC 9110 section 12.5.3): the
// one of br and gzip ("x-gzip" too) with the highest q-value above 0, br on a tie; "*" stands
// for the codings the list does not name. Identity wins when the list names it with a higher
// q-value than theirs, and whenever neither is acceptable: without the header, with an empty
// one, or with "identity;q=0" and nothing else acceptable (the representation is then sent as
// it is, which RFC 9110 permits in place of 406). Malformed elements are skipped.
ContentCoding ChooseContentCoding(std::string_view accept_encoding);

// Whether a media type ("text/css; charset=utf-8") is text that compresses well: text/*,
// JavaScript, JSON and XML types (also +json and +xml), SVG and WebAssembly. Images, fonts,
// audio, video and archives are compressed already.
bool IsCompressibleType(std::string_view content_type);

}  // namespace http
