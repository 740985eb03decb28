#pragma once

// JSON to and from the dynamic value of templates (tmpl::Value), for documents of no fixed
// shape: objects become maps, arrays lists, numbers integers (when they are whole and fit 64
// bits) or floats, and the rest their like.
//
//   auto doc = encoding::ParseJSONValue(R"({"title": "x", "tags": [1, 2]})");
//   doc->AsMap().find("title")->second.AsString()     // "x"
//   encoding::ParseJSONValue("{\"a\" 1}").error().message
//       // invalid JSON at byte 5: invalid character '1' after object key

#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/value.hpp"

namespace encoding {

// Parses one JSON document (RFC 8259; white space around it allowed). A failure says where:
// "invalid JSON at byte N: REASON", N the offset of the offending byte from the start (the
// length of the text when it ended too soon), REASON in the words of Go's encoding/json
// ("invalid character 'x' looking for beginning of value", "unexpected end of JSON input").
// Nesting deeper than 1,000 levels is refused.
errors::Result<tmpl::Value> ParseJSONValue(std::string_view text);

// Checks that text is one JSON document, with the same messages as ParseJSONValue.
errors::Result<> ValidateJSON(std::string_view text);

// Appends the value as compact JSON: maps with their keys in sorted order, records as objects
// of their fields, instants as RFC 3339 strings, trusted strings as strings, strings escaped as
// Marshal escapes them. Fails for NaN and infinite floats, functions, and instants outside
// years 0..9999.
errors::Result<> AppendJSONValue(std::string& out, const tmpl::Value& value);

}  // namespace encoding
