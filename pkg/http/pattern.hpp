#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/http/header.hpp"

namespace http {

// One segment of a pattern's path.
//   literal:      text is the unescaped segment; the literal "/" stands for {$} (the path ends
//                 right after a slash)
//   {name}:       wild, text is the name; matches one non-empty segment
//   {name...}:    wild and multi, text is the name; matches the rest of the path
//   trailing "/": wild and multi with empty text; matches the rest of the path, unnamed
struct Segment {
  std::string text;
  bool wild = false;
  bool multi = false;
};

// A parsed route pattern "[METHOD ][HOST]/[PATH]".
struct Pattern {
  std::string text;    // exactly as registered
  std::string method;  // empty: every method
  std::string host;    // lower case; empty: every host
  std::vector<Segment> segments;

  const Segment& LastSegment() const { return segments.back(); }
};

// Parses a pattern; a failure says what is wrong and where ("at offset 4: {$} not at end").
errors::Result<Pattern> ParsePattern(std::string_view text);

// How the sets of requests two patterns match relate.
enum class Relationship {
  kEquivalent,    // the same requests
  kMoreGeneral,   // the first matches a strict superset of the second's requests
  kMoreSpecific,  // the first matches a strict subset
  kDisjoint,      // no request in common
  kOverlaps,      // some requests in common, and each matches some the other does not
};

// Compares methods and paths (not hosts).
Relationship ComparePatterns(const Pattern& a, const Pattern& b);

// Two patterns conflict when some request matches both and neither is more specific; a host
// makes a pattern more specific than any pattern without one.
bool ConflictsWith(const Pattern& a, const Pattern& b);

// Why two conflicting patterns conflict, with example paths, for the registration failure.
std::string DescribeConflict(const Pattern& a, const Pattern& b);

}  // namespace http
