/*
 * Turns the text of a start tag into a list of attributes and writes a changed list back as text.
 * A node stores nothing but its token, so the reading operations scan that token on each call,
 * while the changing ones scan it, edit the resulting StartTag and replace the whole token. Each
 * value travels with the form it was written in, which lets a rewrite keep the quoting of
 * attributes nobody touched, though the white space between them becomes one space.
 */
#include "pkg/gen/domquery/attributes.hpp"

#include <algorithm>
#include <utility>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/domquery/scan.hpp"

namespace domquery {
namespace {

std::string_view trimSpaces(std::string_view s) {
  // For "  a b " first is 2 and the last non-space is 4, so three characters remain: "a b". A
  // string of spaces has no first and must return here, since substr throws on npos.
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

ValueForm formOf(scan::Quote quote) {
  switch (quote) {
    case scan::Quote::Double:
      return ValueForm::Double;
    case scan::Quote::Single:
      return ValueForm::Single;
    case scan::Quote::Unquoted:
      return ValueForm::Unquoted;
    case scan::Quote::None:
      break;
  }
  return ValueForm::Bare;
}

// Whether quote occurs in value outside its template actions: a quote inside an action
// belongs to the action ("{{printf "%s" .X}}") and does not end the value.
bool holdsQuote(std::string_view value, char quote) {
  scan::Text scan(value);
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t opaque = scan.opaqueEnd(i);
    // An action or code section that starts at i is jumped over whole, so its quotes are never
    // compared.
    if (opaque != scan::kNone) {
      i = opaque;
      continue;
    }
    if (value[i] == quote) return true;
    ++i;
  }
  return false;
}

// Whether value reads back as itself written unquoted: nothing in it ends an unquoted value
// (white space, ">") and it does not begin like a quoted one.
bool fitsUnquoted(std::string_view value) {
  // A leading quote would make the next scan read a quoted value; a quote further in does no harm.
  if (value.empty() || value[0] == '"' || value[0] == '\'') return false;
  scan::Text scan(value);
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t opaque = scan.opaqueEnd(i);
    if (opaque != scan::kNone) {
      i = opaque;
      continue;
    }
    const char c = value[i];
    if (scan::isSpace(c) || c == '>') return false;
    ++i;
  }
  return true;
}

// The value in double quotes, or in single quotes when only those fit; with both kinds in
// it, double quotes with every one outside an action written as "&quot;".
void appendQuoted(std::string& out, std::string_view value) {
  if (!holdsQuote(value, '"')) {
    out += '"';
    out += value;
    out += '"';
    return;
  }
  if (!holdsQuote(value, '\'')) {
    out += '\'';
    out += value;
    out += '\'';
    return;
  }
  scan::Text scan(value);
  out += '"';
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t opaque = scan.opaqueEnd(i);
    if (opaque != scan::kNone) {
      // Copied byte for byte: an "&quot;" inside an action would change the template's own source.
      out += value.substr(i, opaque - i);
      i = opaque;
      continue;
    }
    // The value a"b'c comes out as "a&quot;b'c"; the single quote cannot end a double-quoted value
    // and stays.
    if (value[i] == '"') {
      out += "&quot;";
    } else {
      out += value[i];
    }
    ++i;
  }
  out += '"';
}

// Appends the attribute and tells whether it ended with an unquoted value, which a "/"
// written right after it would join.
bool appendAttribute(std::string& out, const Attribute& attribute) {
  out += attribute.name;
  // An empty value is written as the bare name, so alt="" becomes alt.
  if (attribute.value.empty()) return false;
  out += '=';
  const std::string_view value = attribute.value;
  switch (attribute.form) {
    case ValueForm::Single:
      // A value changed to it's no longer fits single quotes and falls through to appendQuoted,
      // which writes "it's".
      if (!holdsQuote(value, '\'')) {
        out += '\'';
        out += value;
        out += '\'';
        return false;
      }
      break;
    case ValueForm::Unquoted:
      if (fitsUnquoted(value)) {
        out += value;
        return true;
      }
      break;
    case ValueForm::Double:
    // A bare attribute that was given a value by Set still has this form, and gets quotes here.
    case ValueForm::Bare:
      break;
  }
  appendQuoted(out, value);
  return false;
}

}  // namespace

StartTag scanStartTag(std::string_view tok) {
  StartTag tag;
  const TokType type = tokTypeOf(tok);
  if (type != TokType::Open && type != TokType::SelfClosing) return tag;
  scan::Text scan(tok);
  const scan::TagEnd end = scan::scanTag(
      scan, 0,
      [&](std::size_t nameBegin, std::size_t nameEnd, std::size_t valueBegin, std::size_t valueEnd,
          scan::Quote quote) {
        // Offsets count from the start of tok. Add ignores a name it already holds, which is how
        // the first duplicate wins.
        tag.attributes.Add(tok.substr(nameBegin, nameEnd - nameBegin),
                           tok.substr(valueBegin, valueEnd - valueBegin), formOf(quote));
      });
  tag.selfClosing = end.selfClosing;
  // The character before "/>" sits at size - 3: index 3 in the six characters of "<br />". The
  // size test keeps the unsigned subtraction from wrapping.
  tag.spaceBeforeSlash = end.selfClosing && tok.size() >= 3 && scan::isSpace(tok[tok.size() - 3]);
  return tag;
}

Attributes scanAttributes(std::string_view tok) {
  return scanStartTag(tok).attributes;
}

std::vector<std::string> splitClasses(std::string_view value) {
  std::vector<std::string> classes;
  std::size_t from = 0;
  while (true) {
    const std::size_t space = value.find(' ', from);
    // Neighbouring spaces give empty entries, so "a  b" becomes "a", "" and "b"; joining with
    // single spaces restores the value exactly. Tabs and newlines do not split.
    classes.emplace_back(
        value.substr(from, space == std::string_view::npos ? space : space - from));
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  return classes;
}

std::string writeStartTag(std::string_view tagName, const StartTag& tag) {
  std::string text;
  bool endsUnquoted = false;
  for (const Attribute& attribute : tag.attributes) {
    if (!text.empty()) text += ' ';
    endsUnquoted = appendAttribute(text, attribute);
  }
  std::string out;
  // The 5 covers "<", the space after the name, an optional space, "/" and ">".
  out.reserve(tagName.size() + text.size() + 5);
  out += '<';
  out += tagName;
  out += ' ';
  out += text;
  if (tag.selfClosing) {
    // With no attributes the space after the name already stands before the slash, so "<br />" is
    // reproduced unchanged. After an unquoted value the space is required, or the slash would be
    // read as part of the value.
    if ((tag.spaceBeforeSlash && !text.empty()) || endsUnquoted) out += ' ';
    out += '/';
  }
  out += '>';
  return out;
}

std::string writeStartTag(std::string_view tagName, const Attributes& attributes) {
  StartTag tag;
  tag.attributes = attributes;
  return writeStartTag(tagName, tag);
}

// --- Attributes ---

const Attribute* Attributes::find(std::string_view name) const {
  // Names compare byte for byte, so "ID" and "id" are different attributes here.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Attribute& a) { return a.name == name; });
  return it == entries_.end() ? nullptr : &*it;
}

Attribute* Attributes::find(std::string_view name) {
  return const_cast<Attribute*>(std::as_const(*this).find(name));
}

std::string Attributes::Get(std::string_view name) const {
  // A missing attribute and an empty one both give ""; Has tells them apart.
  const Attribute* found = find(name);
  return found ? found->value : std::string();
}

bool Attributes::Has(std::string_view name) const {
  return find(name) != nullptr;
}

void Attributes::Set(std::string_view name, std::string_view value) {
  if (Attribute* found = find(name)) {
    // Only the value changes: the attribute keeps its place and its form, and appendAttribute
    // later checks whether that form still fits. A new name goes to the end.
    found->value.assign(value);
    return;
  }
  entries_.push_back({std::string(name), std::string(value)});
}

void Attributes::Add(std::string_view name, std::string_view value, ValueForm form) {
  if (find(name) != nullptr) return;
  entries_.push_back({std::string(name), std::string(value), form});
}

void Attributes::Remove(std::string_view name) {
  std::erase_if(entries_, [&](const Attribute& a) { return a.name == name; });
}

// --- attribute operations of Node ---

Attributes Node::AttributeList() const {
  // Raw text can look like a tag, such as "<p" cut off by the end of the input, yet has no
  // attributes.
  if (rawText) return {};
  return scanAttributes(token);
}

std::string Node::GetAttribute(std::string_view name) const {
  return AttributeList().Get(name);
}

bool Node::HasAttribute(std::string_view name) const {
  return AttributeList().Has(name);
}

void Node::SetAttribute(std::string_view name, std::string_view value) {
  StartTag tag = scanStartTag(rawText ? std::string_view() : std::string_view(token));
  tag.attributes.Set(name, value);
  // getTagName returns a view into token, which stays valid because the new text is complete
  // before it is assigned.
  token = writeStartTag(getTagName(token), tag);
}

void Node::RemoveAttribute(std::string_view name) {
  StartTag tag = scanStartTag(rawText ? std::string_view() : std::string_view(token));
  tag.attributes.Remove(name);
  // The token is rewritten even when the name was absent. Removing the only attribute of <p
  // id="a"> leaves "<p >".
  token = writeStartTag(getTagName(token), tag);
}

std::vector<std::string> Node::ClassList() const {
  // Without a class attribute the result is one empty string, not an empty list.
  return splitClasses(GetAttribute("class"));
}

void Node::ClassListAdd(std::string_view className) {
  // Joining the class list with single spaces gives the attribute value back, so the new
  // value is the old one, a space and the class, trimmed.
  StartTag tag = scanStartTag(rawText ? std::string_view() : std::string_view(token));
  std::string joined = tag.attributes.Get("class");
  joined += ' ';
  joined += className;
  // Adding "c" to "a b" gives "a b c"; with no class yet, " c" is trimmed to "c". A class already
  // in the list is appended again.
  tag.attributes.Set("class", trimSpaces(joined));
  token = writeStartTag(getTagName(token), tag);
}

}  // namespace domquery
