#pragma once

// Where the pieces of markup end. The tokenizer needs only the ends; the attribute scanner
// needs the attributes a start tag holds. Both read a tag the way HTML does (a ">" inside a
// quoted value does not end it; single-quoted, double-quoted and unquoted values; any HTML
// white space between attributes), and both treat a template action ("{{" to "}}") and a code
// section ("<?" to "?>") inside a tag as opaque, so quotes and ">" written inside them belong
// to the action.

#include <cstddef>
#include <string_view>

namespace domquery::scan {

constexpr std::size_t kNone = std::string_view::npos;

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The first occurrence of a marker at or after a position, remembered: a scan asks again and
// again from positions that only grow, and a marker that is absent must not be searched for
// through the rest of the text each time.
class Finder {
 public:
  Finder(std::string_view text, std::string_view marker) : text_(text), marker_(marker) {}
  std::size_t next(std::size_t at) {
    if (searchedFrom_ == kNone || at < searchedFrom_ || (found_ != kNone && found_ < at)) {
      searchedFrom_ = at;
      found_ = text_.find(marker_, at);
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view marker_;
  std::size_t searchedFrom_ = kNone;
  std::size_t found_ = kNone;
};

// One text under scan, with the finders its scans share.
class Text {
 public:
  explicit Text(std::string_view whole)
      : text(whole),
        actionClose_(whole, "}}"),
        codeClose_(whole, "?>"),
        codeOpen_(whole, "<?"),
        tagClose_(whole, ">"),
        commentClose_(whole, "-->"),
        cdataClose_(whole, "]]>") {}

  // The index after a template action or code section that starts at at, or kNone when none
  // starts there (or it is never closed, in which case its bytes are ordinary ones).
  std::size_t opaqueEnd(std::size_t at) {
    if (at + 1 >= text.size()) return kNone;
    if (text[at] == '{' && text[at + 1] == '{') {
      const std::size_t close = actionClose_.next(at + 2);
      return close == kNone ? kNone : close + 2;
    }
    if (text[at] == '<' && text[at + 1] == '?') {
      const std::size_t close = codeClose_.next(at + 2);
      return close == kNone ? kNone : close + 2;
    }
    return kNone;
  }

  // The end of a code section that starts at at ("<?") in text: its first "?>", unless
  // another "<?" comes first or there is none; then, as HTML reads it, its first ">" (or the
  // end of the text).
  std::size_t codeSectionEnd(std::size_t at) {
    const std::size_t close = codeClose_.next(at + 2);
    const std::size_t reopen = codeOpen_.next(at + 2);
    if (close != kNone && (reopen == kNone || reopen > close)) return close + 2;
    const std::size_t gt = tagClose_.next(at + 2);
    return gt == kNone ? text.size() : gt + 1;
  }

  // The end of a comment that starts at at ("<!--"): after its "-->" ("<!-->" and "<!--->"
  // are empty comments), or the end of the text.
  std::size_t commentEnd(std::size_t at) {
    const std::string_view rest = text.substr(at + 4);
    if (rest.starts_with(">")) return at + 5;
    if (rest.starts_with("->")) return at + 6;
    const std::size_t close = commentClose_.next(at + 4);
    return close == kNone ? text.size() : close + 3;
  }

  // The index after the "]]>" of a CDATA section that starts at at, or kNone.
  std::size_t cdataEnd(std::size_t at) {
    const std::size_t close = cdataClose_.next(at + 9);
    return close == kNone ? kNone : close + 3;
  }

  // The end of a "<!" declaration or a "</" that starts no end tag: its first ">", or the end
  // of the text (declaration) or kNone (the bytes stay text).
  std::size_t declarationEnd(std::size_t at, bool toTheEnd) {
    const std::size_t gt = tagClose_.next(at + 2);
    if (gt != kNone) return gt + 1;
    return toTheEnd ? text.size() : kNone;
  }

  const std::string_view text;

 private:
  Finder actionClose_;
  Finder codeClose_;
  Finder codeOpen_;
  Finder tagClose_;
  Finder commentClose_;
  Finder cdataClose_;
};

// How an attribute's value was written.
enum class Quote : char { None, Double, Single, Unquoted };

struct TagEnd {
  std::size_t end;   // the index after the tag's ">", or kNone when the text ends first
  bool selfClosing;  // the tag ends with "/>" (a "/" that is not part of an unquoted value)
};

// Reads the start or end tag that begins at at ("<" followed by a letter, or "</") and hands
// every attribute to onAttribute(nameBegin, nameEnd, valueBegin, valueEnd, quote); a bare
// attribute has an empty value span and Quote::None. The tag name runs from after "<" (or
// "</") to the first white space, "/" or ">". When two attributes touch ("a="1"b="2"") they
// are still two.
template <typename OnAttribute>
TagEnd scanTag(Text& scan, std::size_t at, OnAttribute&& onAttribute) {
  const std::string_view text = scan.text;
  const std::size_t n = text.size();
  std::size_t j = at + 1;
  if (j < n && text[j] == '/') ++j;
  while (j < n && !isSpace(text[j]) && text[j] != '/' && text[j] != '>')
    ++j;

  enum class State { BeforeName, Name, AfterName, BeforeValue, Double, Single, Unquoted };
  State state = State::BeforeName;
  bool slash = false;
  std::size_t nameBegin = 0;
  std::size_t nameEnd = 0;
  std::size_t valueBegin = 0;
  auto bare = [&] { onAttribute(nameBegin, nameEnd, nameEnd, nameEnd, Quote::None); };
  auto valued = [&](std::size_t end, Quote quote) {
    onAttribute(nameBegin, nameEnd, valueBegin, end, quote);
  };

  while (j < n) {
    const char c = text[j];
    if (c == '{' || c == '<') {
      const std::size_t opaque = scan.opaqueEnd(j);
      if (opaque != kNone) {
        // An action stands for a name or a value, or is part of the one being read.
        if (state == State::AfterName) bare();
        if (state == State::BeforeName || state == State::AfterName) {
          nameBegin = j;
          state = State::Name;
        } else if (state == State::BeforeValue) {
          valueBegin = j;
          state = State::Unquoted;
        }
        slash = false;
        j = opaque;
        continue;
      }
    }
    switch (state) {
      case State::BeforeName:
        if (c == '>') return {j + 1, slash};
        slash = c == '/';
        if (!slash && !isSpace(c)) {
          nameBegin = j;
          state = State::Name;
        }
        break;
      case State::Name:
        if (isSpace(c) || c == '/' || c == '>' || c == '=') nameEnd = j;
        if (isSpace(c)) {
          state = State::AfterName;
        } else if (c == '=') {
          state = State::BeforeValue;
        } else if (c == '/' || c == '>') {
          bare();
          if (c == '>') return {j + 1, false};
          slash = true;
          state = State::BeforeName;
        }
        break;
      case State::AfterName:
        if (c == '=') {
          state = State::BeforeValue;
        } else if (!isSpace(c)) {
          bare();
          if (c == '>') return {j + 1, false};
          if (c == '/') {
            slash = true;
            state = State::BeforeName;
          } else {
            nameBegin = j;
            state = State::Name;
          }
        }
        break;
      case State::BeforeValue:
        if (c == '>') {
          bare();
          return {j + 1, false};
        }
        if (c == '"' || c == '\'') {
          valueBegin = j + 1;
          state = c == '"' ? State::Double : State::Single;
        } else if (!isSpace(c)) {
          valueBegin = j;
          state = State::Unquoted;
        }
        break;
      case State::Double:
      case State::Single: {
        const char quote = state == State::Double ? '"' : '\'';
        if (c == quote) {
          valued(j, state == State::Double ? Quote::Double : Quote::Single);
          state = State::BeforeName;
          break;
        }
        // Jump to the next byte that can end the value or start an opaque piece.
        const std::size_t next = text.find_first_of(quote == '"' ? "\"{<" : "'{<", j + 1);
        j = next == kNone ? n : next;
        continue;
      }
      case State::Unquoted:
        if (isSpace(c) || c == '>') {
          valued(j, Quote::Unquoted);
          if (c == '>') return {j + 1, false};
          state = State::BeforeName;
        }
        break;
    }
    ++j;
  }
  return {kNone, false};
}

}  // namespace domquery::scan
