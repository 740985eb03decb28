/*
 * Decides from a request's conditional headers and a file's validators whether to answer in full,
 * with "not modified" or with a failed precondition. CheckPreconditions asks about the entity tags
 * first and falls back to the matching date header only when the tag header gives kNone. Tag lists
 * go through ListMatches, which takes tags off the front with ScanETag and compares them strongly
 * or weakly. RangeAllowedByIfRange is a separate question: whether a Range header may be honoured.
 */
#include "pkg/http/conditional.hpp"
#include "pkg/http/header.hpp"

#include <string>

#include "pkg/http/date.hpp"

namespace http {

namespace {

// kNone means the header gives no condition, which lets the next one be consulted; it is not the
// same as kTrue.
enum class Cond { kNone, kTrue, kFalse };

// Every value of a list header, joined, since a list may be split over several fields.
std::string ListHeader(const Request& req, std::string_view name) {
  std::string joined;
  for (std::string_view value : req.header.Values(name)) {
    if (!joined.empty()) joined += ',';
    joined += value;
  }
  return joined;
}

// The entity tag at the start of s ("\"x\"" or "W/\"x\""), and the rest after it; an empty
// tag when s does not start with a well-formed one.
std::string_view ScanETag(std::string_view s, std::string_view& rest) {
  s = TrimBlanks(s);
  size_t start = s.starts_with("W/") ? 2 : 0;
  // The shortest tag is two quotes, after W/ if present; the size test also guards the access to
  // s[start].
  if (s.size() < start + 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      rest = s.substr(i + 1);
      return s.substr(0, i + 1);
    }
    // Spaces, control characters and DEL end the scan without a tag; a comma is allowed inside
    // one.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7e) || c >= 0x80)) return {};
  }
  return {};
}

bool StrongMatch(std::string_view a, std::string_view b) {
  // The tags are equal by now, so one look at the first character rules out a weak tag on either
  // side.
  return !a.empty() && a == b && a.front() == '"';
}

std::string_view WithoutWeak(std::string_view tag) {
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

bool WeakMatch(std::string_view a, std::string_view b) {
  // W/"x" and "x" match here, while StrongMatch refuses that pair.
  return !a.empty() && WithoutWeak(a) == WithoutWeak(b);
}

// Walks an entity-tag list: "*" answers star, a tag matching by `match` answers true.
template <typename Match>
bool ListMatches(std::string_view list, std::string_view etag, Match match) {
  while (true) {
    list = TrimBlanks(list);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list.front() == '*') return true;
    std::string_view rest;
    // The list is not split at commas, since a tag may hold one; the scan to the closing quote
    // finds where the next element starts.
    std::string_view tag = ScanETag(list, rest);
    // A malformed element ends the walk without a match, but tags before it have already been
    // compared.
    if (tag.empty()) return false;
    if (match(tag, etag)) return true;
    list = rest;
  }
}

bool IsGetOrHead(const Request& req) {
  return req.method == "GET" || req.method == "HEAD";
}

Cond IfMatch(const Request& req, const Validators& v) {
  std::string list = ListHeader(req, "If-Match");
  if (list.empty()) return Cond::kNone;
  return ListMatches(list, v.etag, StrongMatch) ? Cond::kTrue : Cond::kFalse;
}

Cond IfNoneMatch(const Request& req, const Validators& v) {
  std::string list = ListHeader(req, "If-None-Match");
  if (list.empty()) return Cond::kNone;
  // The sense is reversed from IfMatch: finding the tag makes the condition false.
  return ListMatches(list, v.etag, WeakMatch) ? Cond::kFalse : Cond::kTrue;
}

// A date condition: kNone when absent, unparseable or there is no modification time.
Cond CompareDate(const Request& req, std::string_view name, const Validators& v,
                 bool true_when_unmodified) {
  std::string_view value = req.header.Get(name);
  if (value.empty() || !v.modified) return Cond::kNone;
  auto when = ParseHTTPDate(value);
  if (!when) return Cond::kNone;
  // A file changed at 10:00 and a header date of 11:00 count as unmodified: kTrue for
  // If-Unmodified-Since, kFalse for If-Modified-Since. Equal times are unmodified too.
  bool unmodified = *v.modified <= *when;
  return unmodified == true_when_unmodified ? Cond::kTrue : Cond::kFalse;
}

}  // namespace

Precondition CheckPreconditions(const Request& req, const Validators& v) {
  Cond match = IfMatch(req, v);
  if (match == Cond::kNone) match = CompareDate(req, "If-Unmodified-Since", v, true);
  if (match == Cond::kFalse) return Precondition::kFailed;

  switch (IfNoneMatch(req, v)) {
    case Cond::kFalse:
      // A reader already has this form and is told so; for other methods a match means the request
      // must not be carried out.
      return IsGetOrHead(req) ? Precondition::kNotModified : Precondition::kFailed;
    case Cond::kNone:
      // Reached only without an If-None-Match, so a tag that differs is never overruled by an
      // older date.
      if (IsGetOrHead(req) && CompareDate(req, "If-Modified-Since", v, false) == Cond::kFalse) {
        return Precondition::kNotModified;
      }
      break;
    case Cond::kTrue:
      break;
  }
  return Precondition::kProceed;
}

bool RangeAllowedByIfRange(const Request& req, const Validators& v) {
  std::string_view value = req.header.Get("If-Range");
  if (value.empty()) return true;
  if (!IsGetOrHead(req)) return true;
  std::string_view rest;
  std::string_view tag = ScanETag(value, rest);
  // Parts of two forms may be joined only if their bytes are identical, so a weak tag never allows
  // the range.
  if (!tag.empty()) return StrongMatch(tag, v.etag);
  if (!v.modified) return false;
  auto when = ParseHTTPDate(TrimBlanks(value));
  // The date must be equal, not merely later as in CompareDate; an unparseable one refuses the
  // range.
  return when && *when == *v.modified;
}

}  // namespace http
