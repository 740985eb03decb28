#include "pkg/tmpl/escape/refresh.hpp"

#include "pkg/ascii/ascii.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/escape/url.hpp"

namespace tmpl::escape {

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i]))
    ++i;
  return i;
}

bool IsLetter(std::string_view s, size_t i, char lower) {
  return i < s.size() && (s[i] == lower || s[i] == lower - 'a' + 'A');
}

// After `url` at s[i], white space, `=` and white space: the position after them, or npos.
size_t AfterEquals(std::string_view s, size_t i) {
  i = SkipSpace(s, i);
  if (i == s.size() || s[i] != '=') return npos;
  return SkipSpace(s, i + 1);
}

// The position after the delay and its separator at the start of `s`, or npos where `s`
// does not start with them. A separator alone counts when asked: the delay may come before
// the text. `separator` tells whether a `;` or `,` was there.
size_t AfterDelay(std::string_view s, bool separator_alone, bool& separator) {
  size_t i = SkipSpace(s, 0);
  const size_t digits = i;
  while (i < s.size() && (ascii::IsDigit(s[i]) || s[i] == '.'))
    ++i;
  const bool delay = i != digits;
  separator = false;
  if (i < s.size() && !IsSpace(s[i]) && s[i] != ';' && s[i] != ',') return npos;
  i = SkipSpace(s, i);
  separator = i < s.size() && (s[i] == ';' || s[i] == ',');
  if (separator) i = SkipSpace(s, i + 1);
  if (!delay && !(separator_alone && separator)) return npos;
  return i;
}

// The refresh URL after `url=` at s[i] (past white space), unquoted.
std::string_view QuotedTail(std::string_view s, size_t i) {
  if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
    const char quote = s[i];
    std::string_view url = s.substr(i + 1);
    return url.substr(0, url.find(quote));
  }
  return s.substr(i);
}

// Whether `url` starts with a scheme as a URL parser reads it: leading controls and spaces
// dropped, tabs and line ends ignored, a letter, then letters, digits, `+`, `-` or `.`, `:`.
bool HasScheme(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= ' ')
    ++i;
  bool first = true;
  for (; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    const bool letter = ascii::IsLetter(c);
    if (c == ':') return !first;
    if (!letter && (first || !(ascii::IsDigit(c) || c == '+' || c == '-' || c == '.')))
      return false;
    first = false;
  }
  return false;
}

// How a refresh content gave its URL.
enum class RefreshForm { kKeyword, kAfterSeparator, kAfterSpace };

bool FindRefreshURL(std::string_view content, std::string_view& url, RefreshForm& form) {
  bool separator;
  size_t i = AfterDelay(content, false, separator);
  if (i == npos || i == content.size()) return false;
  form = separator ? RefreshForm::kAfterSeparator : RefreshForm::kAfterSpace;
  if (!IsLetter(content, i, 'u')) {
    url = QuotedTail(content, i);
    return true;
  }
  // "ur/x" is a URL of its own; only a whole `url=` is the keyword.
  if (IsLetter(content, i + 1, 'r') && IsLetter(content, i + 2, 'l')) {
    if (size_t after = AfterEquals(content, i + 3); after != npos) {
      url = QuotedTail(content, after);
      form = RefreshForm::kKeyword;
      return true;
    }
  }
  url = content.substr(i);
  return true;
}

}  // namespace

bool RefreshURL(std::string_view content, std::string_view& url) {
  RefreshForm form;
  return FindRefreshURL(content, url, form);
}

size_t RefreshURLStart(std::string_view text) {
  bool separator;
  if (size_t i = AfterDelay(text, true, separator); i != npos) {
    // The URL follows here, from this text or from the action after it, unless `url=` does.
    if (!IsLetter(text, i, 'u')) return i;
  }
  for (size_t i = 0; i + 3 < text.size(); ++i) {
    if (IsLetter(text, i, 'u') && IsLetter(text, i + 1, 'r') && IsLetter(text, i + 2, 'l') &&
        AfterEquals(text, i + 3) != npos) {
      return text.find('=', i + 3) + 1;
    }
  }
  return npos;
}

bool MetaContentFilter(std::string_view s, ContentType t, std::string& out) {
  if (t == ContentType::kURL) return false;
  bool safe = true;
  // A value that is a whole refresh content: its URL. Without `url=` the URL must follow a
  // `;` or `,` and start with a scheme, so that "3 Ways: ..." or "3, 2, 1: ..." (a title or
  // a description in a meta element) stays text.
  std::string_view url;
  RefreshForm form;
  if (FindRefreshURL(s, url, form)) {
    switch (form) {
      case RefreshForm::kKeyword:
        safe = IsSafeURL(url);
        break;
      case RefreshForm::kAfterSeparator:
        safe = !HasScheme(url) || IsSafeURL(url);
        break;
      case RefreshForm::kAfterSpace:
        break;
    }
  }
  // A `url=` anywhere in it: the value may continue a content the template began.
  for (size_t i = 0; safe && i + 3 < s.size(); ++i) {
    if (IsLetter(s, i, 'u') && IsLetter(s, i + 1, 'r') && IsLetter(s, i + 2, 'l')) {
      if (size_t after = AfterEquals(s, i + 3); after != npos) {
        std::string_view tail = QuotedTail(s, after);
        safe = IsSafeURL(tail.substr(0, tail.find(';')));
      }
    }
  }
  if (safe) return false;
  out += '#';
  out += kFilterFailsafe;
  return true;
}

}  // namespace tmpl::escape
