/*
 * Checks how route patterns are split into method, host and segments, how two patterns rank
 * against each other, and how paths are cleaned and escaped. Most tests run a table of literal
 * inputs through one function and name the failing row in the message. The comparison tables build
 * on the parser: both texts of a row go through ParsePattern first, and an ASSERT ends the test
 * before a failed result could be dereferenced. The tests share no state, so they can run in any
 * order.
 */
#include "pkg/http/pattern.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pkg/http/path.hpp"

namespace {

using http::ParsePattern;
using http::Relationship;

TEST(ParsePattern, ValidPatternsAndTheirParts) {
  struct Case {
    const char* text;
    const char* method;
    const char* host;
    const char* segments;  // literals as text, wildcards as {name}, {name...}, subtree as {/}
  };
  const Case cases[] = {
      {"/", "", "", "{/}"},
      {"/a", "", "", "a"},
      {"/a/", "", "", "a {/}"},
      {"GET /app/pub/", "GET", "", "app pub {/}"},
      {"POST\t /x", "POST", "", "x"},
      {"/{$}", "", "", "$"},
      {"/a/{$}", "", "", "a $"},
      {"/{x}/b/{rest...}", "", "", "{x} b {rest...}"},
      {"/{_a1}", "", "", "{_a1}"},
      {"Example.COM/x", "", "example.com", "x"},
      {"GET example.com:8080/", "GET", "example.com:8080", "{/}"},
      {"/a%2Fb/%7e", "", "", "a/b ~"},
      {"/100%", "", "", "100%"},     // an invalid escape stays as written
      {"//a", "", "", "(empty) a"},  // unclean paths are allowed without a method
      {"CUSTOM-M /x", "CUSTOM-M", "", "x"},
  };
  for (const Case& c : cases) {
    auto p = ParsePattern(c.text);
    // This has to be an ASSERT, because the lines below dereference p, which holds no pattern
    // after a refusal.
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().message;
    std::string segments;
    for (const http::Segment& s : p->segments) {
      if (!segments.empty()) segments += ' ';
      // The subtree wildcard of a trailing slash is a multi segment without a name. It must be
      // tested before the general wildcard branch, which would print it as "{...}" instead of
      // "{/}".
      if (s.multi && s.text.empty()) {
        segments += "{/}";
      } else if (s.wild) {
        segments += "{" + s.text + (s.multi ? "...}" : "}");
      } else {
        // {$} is held as a literal whose text is a single "/". A split segment cannot contain that
        // by itself, though an escaped slash can stand within a longer text, as in "a/b". An empty
        // literal comes from doubled slashes, so "//a" prints as "(empty) a".
        segments += s.text == "/" ? "$" : s.text.empty() ? "(empty)" : s.text;
      }
    }
    // The text stays exactly as written even where the parts are normalized: "Example.COM/x" keeps
    // its capitals here while its host becomes "example.com".
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->method, c.method) << c.text;
    EXPECT_EQ(p->host, c.host) << c.text;
    EXPECT_EQ(segments, c.segments) << c.text;
  }
}

TEST(ParsePattern, RefusalsSayWhy) {
  struct Case {
    const char* text;
    // Only a part of the message, so a row can leave out the offset or the quoted pattern. Where
    // an offset is given it counts from the start of the whole pattern, method included: "GET
    // example.com" fails at 4, just after "GET ", and "/{a}/{a}" at 5, the brace of the second
    // wildcard.
    const char* message;
  };
  const Case cases[] = {
      {"", "empty pattern"},
      {"x", "parsing \"x\": at offset 0: host/path missing /"},
      {"GET", "host/path missing /"},
      {"GET example.com", "at offset 4: host/path missing /"},
      {"G(T /x", "invalid method \"G(T\""},
      {"G\"T /x", "invalid method"},
      {"{host}/x", "at offset 0: host contains '{' (missing initial '/'?)"},
      {"GET /a/../b", "at offset 4: non-CONNECT pattern with unclean path can never match"},
      {"GET //a", "unclean path"},
      {"GET /a/./b", "unclean path"},
      {"/a{x}", "at offset 1: bad wildcard segment (must start with '{')"},
      {"/{x}a", "bad wildcard segment (must end with '}')"},
      {"/{x", "bad wildcard segment (must end with '}')"},
      {"/{$}/a", "at offset 1: {$} not at end"},
      {"/{$}/", "{$} not at end"},
      {"/{x...}/a", "{...} wildcard not at end"},
      {"/{x...}/", "{...} wildcard not at end"},
      {"/{}", "empty wildcard"},
      {"/{...}", "empty wildcard"},
      {"/{1x}", "bad wildcard name \"1x\""},
      {"/{a-b}", "bad wildcard name \"a-b\""},
      {"/{a}/{a}", "at offset 5: duplicate wildcard name \"a\""},
      {"/{a}/{a...}", "duplicate wildcard name \"a\""},
      {"/{$x}", "bad wildcard name \"$x\""},
  };
  for (const Case& c : cases) {
    auto p = ParsePattern(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_NE(p.error().message.find(c.message), std::string::npos)
        << c.text << " → " << p.error().message;
  }
}

// Turns a relationship into words so that a failed comparison prints "overlaps" rather than a
// number. The switch has no default label, which lets a compiler warn about an enumerator that is
// not handled; the "?" is reached only by a value outside the listed ones.
const char* Name(Relationship r) {
  switch (r) {
    case Relationship::kEquivalent:
      return "equivalent";
    case Relationship::kMoreGeneral:
      return "more general";
    case Relationship::kMoreSpecific:
      return "more specific";
    case Relationship::kDisjoint:
      return "disjoint";
    case Relationship::kOverlaps:
      return "overlaps";
  }
  return "?";
}

TEST(ComparePatterns, PairsOfPatterns) {
  struct Case {
    const char* a;
    const char* b;
    Relationship want;  // of a to b
  };
  // Method and path are weighed together. "GET /a" is more specific than "/a" because the paths
  // are equal and the method is narrower, but "/a" and "GET /{x}" overlap because one has the
  // narrower path and the other the narrower method. GET also covers HEAD, so those two are ranked
  // rather than disjoint.
  const Case cases[] = {
      {"/a", "/a", Relationship::kEquivalent},
      {"/{x}", "/{y}", Relationship::kEquivalent},
      {"GET /", "/index.html", Relationship::kOverlaps},
      {"/images/", "/images/thumbnails/", Relationship::kMoreGeneral},
      {"/a/{x}", "/{y}/b", Relationship::kOverlaps},
      {"/a/{x}", "/a/b", Relationship::kMoreGeneral},
      {"/a/b", "/a/{x}", Relationship::kMoreSpecific},
      {"/a", "/b", Relationship::kDisjoint},
      {"/a", "/a/", Relationship::kDisjoint},
      {"/a/", "/a/{$}", Relationship::kMoreGeneral},
      {"/a/{x...}", "/a/", Relationship::kEquivalent},
      {"/a/{x...}", "/a/{$}", Relationship::kMoreGeneral},
      {"/a/{x}", "/a/{$}", Relationship::kDisjoint},
      {"/{$}", "/", Relationship::kMoreSpecific},
      {"/{$}", "/{x}", Relationship::kDisjoint},
      {"/a/{x...}", "/a", Relationship::kDisjoint},
      {"/{x}/{y...}", "/a/{z}/c", Relationship::kMoreGeneral},
      {"/{x}/b/", "/a/{y}/", Relationship::kOverlaps},
      {"GET /a", "/a", Relationship::kMoreSpecific},
      {"GET /a", "HEAD /a", Relationship::kMoreGeneral},
      {"HEAD /a", "GET /a", Relationship::kMoreSpecific},
      {"GET /a", "POST /a", Relationship::kDisjoint},
      {"GET /a", "GET /a", Relationship::kEquivalent},
      {"/a", "GET /{x}", Relationship::kOverlaps},
      {"GET /a/", "/a/b", Relationship::kOverlaps},
      {"GET /", "POST /", Relationship::kDisjoint},
  };
  for (const Case& c : cases) {
    auto a = ParsePattern(c.a);
    auto b = ParsePattern(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    // The order of the arguments matters: "/a/{x}" to "/a/b" is more general, and swapping them
    // gives more specific.
    EXPECT_STREQ(Name(http::ComparePatterns(*a, *b)), Name(c.want)) << c.a << " vs " << c.b;
  }
}

TEST(ConflictsWith, HostsSeparateAndRankPatterns) {
  struct Case {
    const char* a;
    const char* b;
    // True when no rule picks a winner for a request that both match, which covers equivalent and
    // overlapping patterns. Disjoint pairs and pairs where one is more specific can be registered
    // side by side.
    bool conflict;
  };
  const Case cases[] = {
      {"/a", "/a", true},
      {"GET /", "/index.html", true},
      {"/images/", "/images/thumbnails/", false},
      {"/a/{x}", "/{y}/b", true},
      {"example.com/a", "/a", false},  // the host makes it more specific
      {"example.com/a", "EXAMPLE.com/a", true},
      {"example.com/a", "other.com/a", false},
      {"example.com/a/{x}", "example.com/{y}/b", true},
      {"GET /a", "HEAD /a", false},
      {"GET /a/", "/a/b", true},
  };
  for (const Case& c : cases) {
    auto a = ParsePattern(c.a);
    auto b = ParsePattern(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(http::ConflictsWith(*a, *b), c.conflict) << c.a << " vs " << c.b;
    // Asked again with the sides swapped, since a conflict must not depend on which pattern came
    // first.
    EXPECT_EQ(http::ConflictsWith(*b, *a), c.conflict) << c.b << " vs " << c.a;
  }
}

TEST(DescribeConflict, NamesExamplePaths) {
  auto a = ParsePattern("/a/{x}");
  auto b = ParsePattern("/{y}/b");
  // The shared example path takes the literal from each side, giving "/a/b". The two separating
  // examples fill a wildcard with its own name: {x} gives "/a/x" and {y} gives "/y/b".
  EXPECT_EQ(http::DescribeConflict(*a, *b),
            "/a/{x} and /{y}/b both match some paths, like \"/a/b\". But neither is more "
            "specific than the other. /a/{x} matches \"/a/x\", but /{y}/b doesn't. /{y}/b "
            "matches \"/y/b\", but /a/{x} doesn't.");
  auto get = ParsePattern("GET /");
  auto index = ParsePattern("/index.html");
  EXPECT_EQ(http::DescribeConflict(*get, *index),
            "GET / matches fewer methods than /index.html, but has a more general path pattern");
  // The same pair the other way round: the message is told from the first argument, so fewer
  // becomes more and general becomes specific.
  EXPECT_EQ(http::DescribeConflict(*index, *get),
            "/index.html matches more methods than GET /, but has a more specific path pattern");
  EXPECT_EQ(http::DescribeConflict(*a, *a), "/a/{x} matches the same requests as /a/{x}");
}

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* clean;
  };
  // A trailing slash survives cleaning, so "/a/b/../" becomes "/a/" while "/a/b/.." becomes "/a".
  // Climbing stops at the root, and escapes are not decoded first, so "%2e%2e" is an ordinary
  // segment.
  const Case cases[] = {
      {"", "/"},          {"/", "/"},         {"a/b", "/a/b"},      {"//a//b", "/a/b"},
      {"/a/./b", "/a/b"}, {"/a/../b", "/b"},  {"/a/b/..", "/a"},    {"/a/b/../", "/a/"},
      {"/..", "/"},       {"/../../a", "/a"}, {"/a/", "/a/"},       {"/a//", "/a/"},
      {"/.", "/"},        {"/./", "/"},       {"/a/..b", "/a/..b"}, {"/%2e%2e/x", "/%2e%2e/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http::CleanPath(c.in), c.clean) << c.in;
}

TEST(PathEscaping, UnescapeAndEscape) {
  EXPECT_EQ(*http::PathUnescape("a%20b%2Fc+d"), "a b/c+d");
  EXPECT_EQ(*http::PathUnescape("%e2%82%ac"), "\xE2\x82\xAC");
  // Three ways for an escape to be invalid: no digits after the percent sign, one digit, and two
  // characters that are not hex.
  EXPECT_FALSE(http::PathUnescape("100%").has_value());
  EXPECT_FALSE(http::PathUnescape("%4").has_value());
  EXPECT_FALSE(http::PathUnescape("%zz").has_value());
  // PathEscape treats its input as one segment and so escapes the slash, whereas EscapePath below
  // takes a whole path and keeps its slashes.
  EXPECT_EQ(http::PathEscape("a b/c?d%"), "a%20b%2Fc%3Fd%25");
  EXPECT_EQ(http::EscapePath("/dir name/ü.txt"), "/dir%20name/%C3%BC.txt");
  EXPECT_EQ(http::EscapePath("/a-b_c.d~e/f:g@h"), "/a-b_c.d~e/f:g@h");
}

}  // namespace
