/*
 * Turns route pattern text into a method, a host and a list of segments, and works out how the
 * requests of two patterns relate. ParsePattern splits off method and host and hands the rest to
 * ParsePath, which appends the segments. Comparison goes bottom up: CompareSegments judges one
 * position, ComparePaths folds the positions together with Combine, and ComparePatterns folds in
 * the method. DescribeConflict repeats these steps to choose its wording and example paths. The
 * comparisons rely on what ParsePath ensures: at least one segment, and a multi wildcard only in
 * last place.
 */
#include "pkg/http/pattern.hpp"

#include <set>

#include "pkg/ascii/ascii.hpp"
#include "pkg/http/path.hpp"

namespace http {

namespace {

// Takes ASCII letters, digits and "_", but no leading digit: "id_2" passes, "2id" and "" do not.
// The empty test must come first, since name[0] is read right after it.
bool IsWildcardName(std::string_view name) {
  if (name.empty() || ascii::IsDigit(name[0])) return false;
  for (char c : name) {
    if (!ascii::IsAlnum(c) && c != '_') return false;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// The offset counts from the start of the whole pattern text, not of the path; ParsePattern later
// puts the quoted pattern in front.
errors::Result<Pattern> Refuse(size_t offset, std::string_view reason) {
  return errors::Fail("at offset " + std::to_string(offset) + ": " + std::string(reason));
}

// A literal segment is stored unescaped; an invalid escape keeps the text as written.
std::string UnescapeLiteral(std::string_view segment) {
  auto unescaped = PathUnescape(segment);
  return unescaped ? *unescaped : std::string(segment);
}

// Parses the path part (starting with "/") at offset `base` of the whole pattern.
errors::Result<Pattern> ParsePath(std::string_view path, size_t base, Pattern pattern) {
  std::set<std::string, std::less<>> seen_names;
  size_t pos = 0;  // at a "/"
  // Each round starts with pos at a "/" and moves it to the next one or to the end. "/a/{id}"
  // gives "a" (1 to 2), then "{id}" (3 to 7), where 7 is the size and ends the loop.
  while (pos < path.size()) {
    size_t start = pos + 1;
    size_t offset = base + start;
    if (start == path.size()) {
      pattern.segments.push_back({"", true, true});  // trailing slash: the subtree
      break;
    }
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    bool last = end == path.size();
    pos = end;

    size_t brace = segment.find('{');
    if (brace == std::string_view::npos) {
      pattern.segments.push_back({UnescapeLiteral(segment), false, false});
      continue;
    }
    if (brace != 0) return Refuse(offset, "bad wildcard segment (must start with '{')");
    // brace == 0 means the segment is not empty, so back() is valid. A lone "{" fails here, which
    // leaves at least two characters and keeps size() - 2 from wrapping around.
    if (segment.back() != '}') return Refuse(offset, "bad wildcard segment (must end with '}')");
    std::string_view name = segment.substr(1, segment.size() - 2);
    // Has to come before the name check, which would refuse "$".
    if (name == "$") {
      if (!last) return Refuse(offset, "{$} not at end");
      pattern.segments.push_back({"/", false, false});
      break;
    }
    // The dots go before the name is checked, so a final "{...}" is refused as an empty wildcard
    // and "{rest...}" is stored as "rest".
    bool multi = name.ends_with("...");
    if (multi) name.remove_suffix(3);
    if (multi && !last) return Refuse(offset, "{...} wildcard not at end");
    if (name.empty()) return Refuse(offset, "empty wildcard");
    if (!IsWildcardName(name)) return Refuse(offset, "bad wildcard name " + Quote(name));
    if (!seen_names.emplace(name).second) {
      return Refuse(offset, "duplicate wildcard name " + Quote(name));
    }
    pattern.segments.push_back({std::string(name), true, multi});
  }
  return pattern;
}

// The same relationship seen from the other pattern. Only the two directed values swap; the others
// read the same both ways.
Relationship Inverse(Relationship r) {
  switch (r) {
    case Relationship::kMoreGeneral:
      return Relationship::kMoreSpecific;
    case Relationship::kMoreSpecific:
      return Relationship::kMoreGeneral;
    default:
      return r;
  }
}

// The relationship of two patterns from the relationships of their parts.
Relationship Combine(Relationship r1, Relationship r2) {
  // kEquivalent changes nothing and kDisjoint wins over everything. Opposite directions give
  // kOverlaps: for "/a/{x}" and "/{y}/b" the first segment is more specific and the second more
  // general, so each pattern matches paths the other does not.
  switch (r1) {
    case Relationship::kEquivalent:
      return r2;
    case Relationship::kDisjoint:
      return Relationship::kDisjoint;
    case Relationship::kOverlaps:
      return r2 == Relationship::kDisjoint ? Relationship::kDisjoint : Relationship::kOverlaps;
    case Relationship::kMoreGeneral:
    case Relationship::kMoreSpecific:
      if (r2 == Relationship::kEquivalent) return r1;
      if (r2 == Inverse(r1)) return Relationship::kOverlaps;
      // r2 is now the same direction as r1, kOverlaps or kDisjoint, and in each case it decides
      // the result.
      return r2;
  }
  return Relationship::kDisjoint;
}

// Equality is tested first, so that two patterns without a method are equivalent rather than one
// more general. GET counts as covering HEAD; other differing methods share nothing.
Relationship CompareMethods(const Pattern& a, const Pattern& b) {
  if (a.method == b.method) return Relationship::kEquivalent;
  if (a.method.empty()) return Relationship::kMoreGeneral;
  if (b.method.empty()) return Relationship::kMoreSpecific;
  if (a.method == "GET" && b.method == "HEAD") return Relationship::kMoreGeneral;
  if (a.method == "HEAD" && b.method == "GET") return Relationship::kMoreSpecific;
  return Relationship::kDisjoint;
}

// Multi wildcards are also marked wild, so they must be handled first; the wild tests further down
// then concern single wildcards only.
Relationship CompareSegments(const Segment& a, const Segment& b) {
  if (a.multi && b.multi) return Relationship::kEquivalent;
  if (a.multi) return Relationship::kMoreGeneral;
  if (b.multi) return Relationship::kMoreSpecific;
  if (a.wild && b.wild) return Relationship::kEquivalent;
  // A single wildcard never matches the empty segment after a trailing slash ({$}).
  if (a.wild) return b.text == "/" ? Relationship::kDisjoint : Relationship::kMoreGeneral;
  if (b.wild) return a.text == "/" ? Relationship::kDisjoint : Relationship::kMoreSpecific;
  return a.text == b.text ? Relationship::kEquivalent : Relationship::kDisjoint;
}

Relationship ComparePaths(const Pattern& a, const Pattern& b) {
  // Without a multi wildcard a pattern only matches paths of its own segment count.
  if (a.segments.size() != b.segments.size() && !a.LastSegment().multi && !b.LastSegment().multi) {
    return Relationship::kDisjoint;
  }
  // Starts from the neutral value of Combine. For "/a/" and "/a/b/c" the "a" segments keep it
  // equivalent, the trailing multi wildcard against "b" makes it more general, and "c" is covered
  // by the step after the loop.
  Relationship rel = Relationship::kEquivalent;
  size_t i = 0;
  for (; i < a.segments.size() && i < b.segments.size(); ++i) {
    rel = Combine(rel, CompareSegments(a.segments[i], b.segments[i]));
    if (rel == Relationship::kDisjoint) return rel;
  }
  if (i == a.segments.size() && i == b.segments.size()) return rel;
  // The shorter one can only share requests with the longer one if it ends in a multi
  // wildcard, which then swallows the rest.
  if (a.segments.size() < b.segments.size() && a.LastSegment().multi) {
    return Combine(rel, Relationship::kMoreGeneral);
  }
  if (b.segments.size() < a.segments.size() && b.LastSegment().multi) {
    return Combine(rel, Relationship::kMoreSpecific);
  }
  // The lengths differ and the shorter pattern has no multi wildcard to cover the rest, as with
  // "/a/" and "/a".
  return Relationship::kDisjoint;
}

// A multi wildcard and {$} add just the slash. A single wildcard is written as its own name, which
// serves as a sample value: {id} becomes "/id".
void WriteSegment(std::string& out, const Segment& s) {
  out += '/';
  if (!s.multi && s.text != "/") out += s.text;
}

void WriteMatchingPath(std::string& out, const std::vector<Segment>& segments, size_t from) {
  for (size_t i = from; i < segments.size(); ++i)
    WriteSegment(out, segments[i]);
}

// A path both patterns match (they are known to overlap).
std::string CommonPath(const Pattern& a, const Pattern& b) {
  std::string out;
  size_t i = 0;
  for (; i < a.segments.size() && i < b.segments.size(); ++i) {
    // Where a has a wildcard, b's segment is used, otherwise a's literal: "/a/{x}" and "/{y}/b"
    // give "/a/b".
    WriteSegment(out, a.segments[i].wild ? b.segments[i] : a.segments[i]);
  }
  // i has reached the end of the shorter pattern, so at most one of these two calls runs.
  if (i < a.segments.size()) WriteMatchingPath(out, a.segments, i);
  if (i < b.segments.size()) WriteMatchingPath(out, b.segments, i);
  return out;
}

// A path that a matches and b does not (known to exist).
std::string DifferencePath(const Pattern& a, const Pattern& b) {
  std::string out;
  size_t i = 0;
  for (; i < a.segments.size() && i < b.segments.size(); ++i) {
    const Segment& s1 = a.segments[i];
    const Segment& s2 = b.segments[i];
    // Both match whatever follows, so the difference has to come from an earlier position.
    if (s1.multi && s2.multi) {
      out += '/';
      return out;
    }
    if (s1.multi) {
      // A trailing slash tells them apart, unless b ends in {$}: then any segment does.
      out += '/';
      // "/{rest...}" against "/{$}" gives "/rest"; an unnamed subtree has no name to borrow and
      // gives "/x".
      if (s2.text == "/") out += s1.text.empty() ? "x" : s1.text;
      return out;
    }
    // The wildcard's name happens to equal b's literal. Written as it is, "/{a}" against "/a"
    // would give "/a", which b matches too, so an "x" is added: "/ax".
    if (s1.wild && !s2.wild && s1.text == s2.text) {
      out += '/' + s2.text + "x";
    } else {
      WriteSegment(out, s1);
    }
  }
  // If a is longer, its remaining segments are still needed for the path to match a.
  if (i < a.segments.size()) WriteMatchingPath(out, a.segments, i);
  if (i < b.segments.size()) WriteMatchingPath(out, b.segments, i);
  return out;
}

}  // namespace

errors::Result<Pattern> ParsePattern(std::string_view text) {
  // The lambda gathers every failure in one place, so that each gets the same prefix: parsing
  // "/{$}/a": at offset 1: {$} not at end.
  auto parsed = [&]() -> errors::Result<Pattern> {
    if (text.empty()) return errors::Fail("empty pattern");
    Pattern pattern;
    pattern.text = std::string(text);
    std::string_view rest = text;
    size_t offset = 0;
    // The first space or tab ends the method, and the whole run of blanks after it is skipped.
    // Without a blank the method stays empty.
    size_t blank = text.find_first_of(" \t");
    if (blank != std::string_view::npos) {
      pattern.method = std::string(text.substr(0, blank));
      offset = text.find_first_not_of(" \t", blank);
      // Nothing follows the method: rest becomes empty, and "GET " is refused at offset 4 for its
      // missing slash.
      if (offset == std::string_view::npos) offset = text.size();
      rest = text.substr(offset);
      if (!pattern.method.empty() && !IsToken(pattern.method)) {
        return Refuse(0, "invalid method " + Quote(pattern.method));
      }
    }
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return Refuse(offset, "host/path missing /");
    std::string_view host = rest.substr(0, slash);
    if (size_t brace = host.find('{'); brace != std::string_view::npos) {
      return Refuse(offset + brace, "host contains '{' (missing initial '/'?)");
    }
    pattern.host = ascii::Lower(host);
    std::string_view path = rest.substr(slash);
    // Now the position of the path's "/", so that ParsePath reports offsets in the whole text: 7
    // for "GET a.b/c".
    offset += slash;
    // Requests are matched on their cleaned path, so an unclean one could never match.
    if (!pattern.method.empty() && path != CleanPath(path)) {
      return Refuse(offset, "non-CONNECT pattern with unclean path can never match");
    }
    return ParsePath(path, offset, std::move(pattern));
  }();
  if (!parsed) return errors::Fail("parsing " + Quote(text) + ": " + parsed.error().message);
  return parsed;
}

Relationship ComparePatterns(const Pattern& a, const Pattern& b) {
  Relationship methods = CompareMethods(a, b);
  // Without a common method the paths cannot matter.
  if (methods == Relationship::kDisjoint) return methods;
  return Combine(methods, ComparePaths(a, b));
}

bool ConflictsWith(const Pattern& a, const Pattern& b) {
  // Different hosts never share a request, and a host beats no host.
  if (a.host != b.host) return false;
  // Hosts are equal here, so method and path decide. If one pattern is more specific there is no
  // conflict.
  Relationship rel = ComparePatterns(a, b);
  return rel == Relationship::kEquivalent || rel == Relationship::kOverlaps;
}

std::string DescribeConflict(const Pattern& a, const Pattern& b) {
  Relationship methods = CompareMethods(a, b);
  // Methods and paths are also kept apart, because the combined kOverlaps does not tell whether
  // the paths overlap or method and path point in opposite directions.
  Relationship paths = ComparePaths(a, b);
  Relationship rel = Combine(methods, paths);
  if (rel == Relationship::kEquivalent) {
    return a.text + " matches the same requests as " + b.text;
  }
  if (paths == Relationship::kOverlaps) {
    return a.text + " and " + b.text + " both match some paths, like " + Quote(CommonPath(a, b)) +
           ". But neither is more specific than the other. " + a.text + " matches " +
           Quote(DifferencePath(a, b)) + ", but " + b.text + " doesn't. " + b.text + " matches " +
           Quote(DifferencePath(b, a)) + ", but " + a.text + " doesn't.";
  }
  // For example "/a/b" against "GET /a/{x}".
  if (methods == Relationship::kMoreGeneral && paths == Relationship::kMoreSpecific) {
    return a.text + " matches more methods than " + b.text +
           ", but has a more specific path pattern";
  }
  if (methods == Relationship::kMoreSpecific && paths == Relationship::kMoreGeneral) {
    return a.text + " matches fewer methods than " + b.text +
           ", but has a more general path pattern";
  }
  return a.text + " and " + b.text + " match some requests in common";
}

}  // namespace http
