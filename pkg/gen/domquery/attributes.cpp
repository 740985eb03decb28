#include "pkg/gen/domquery/attributes.hpp"

#include <algorithm>
#include <utility>

#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery {
namespace {

std::string_view trimSpaces(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The token after "<" and its tag name, without "<", ">" and spaces at either end.
std::string_view attributeText(std::string_view tok) {
  std::string_view rest = tok.substr(1 + getTagName(tok).size());
  const std::size_t first = rest.find_first_not_of("<> ");
  if (first == std::string_view::npos) return {};
  return rest.substr(first, rest.find_last_not_of("<> ") - first + 1);
}

// A three-state scanner: "key" collects a name, "qual" waits after "=" for the opening double
// quote, "val" collects the value up to the closing one. Unquoted and single-quoted values are
// not recognised; what a state still holds when the text ends is dropped. What a state collects
// is always the stretch of text since it last started collecting, so it is kept as a slice.
Attributes scanAttributeText(std::string_view text) {
  enum class State { Key, Qual, Val };
  Attributes attributes;
  State state = State::Key;
  std::size_t from = 0;  // where the collected text s begins; s is text[from, j)
  std::string_view key;
  auto collected = [&](std::size_t j) { return text.substr(from, j - from); };
  for (std::size_t j = 0; j < text.size(); ++j) {
    const char c = text[j];
    switch (state) {
      case State::Key:
        if (j + 1 == text.size()) {
          attributes.Set(trimSpaces(collected(j + 1)), "");
        } else if (c == '=') {
          key = trimSpaces(collected(j));
          from = j + 1;
          state = State::Qual;
        } else if (c == ' ') {
          const std::string_view name = trimSpaces(collected(j));
          if (!name.empty()) attributes.Set(name, "");
          from = j + 1;
          key = {};
        }
        break;
      case State::Qual:
        if (c == '"') {
          from = j + 1;
          state = State::Val;
        }
        break;
      case State::Val:
        if (c == '"') {
          attributes.Set(key, trimSpaces(collected(j)));
          from = j + 1;
          state = State::Key;
        }
        break;
    }
  }
  return attributes;
}

}  // namespace

Attributes scanAttributes(std::string_view tok) {
  const TokType type = tokTypeOf(tok);
  if (type != TokType::Open && type != TokType::SelfClosing) return {};
  return scanAttributeText(attributeText(tok));
}

std::vector<std::string> splitClasses(std::string_view value) {
  std::vector<std::string> classes;
  std::size_t from = 0;
  while (true) {
    const std::size_t space = value.find(' ', from);
    classes.emplace_back(
        value.substr(from, space == std::string_view::npos ? space : space - from));
    if (space == std::string_view::npos) break;
    from = space + 1;
  }
  return classes;
}

std::string writeStartTag(std::string_view tagName, const Attributes& attributes) {
  std::string text;
  for (const Attribute& attribute : attributes) {
    text += attribute.name;
    if (!attribute.value.empty()) {
      text += "=\"";
      text += attribute.value;
      text += '"';
    }
    text += ' ';
  }
  std::string tag;
  tag.reserve(tagName.size() + text.size() + 3);
  tag += '<';
  tag += tagName;
  tag += ' ';
  tag += trimSpaces(text);
  tag += '>';
  return tag;
}

// --- Attributes ---

const Attribute* Attributes::find(std::string_view name) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Attribute& a) { return a.name == name; });
  return it == entries_.end() ? nullptr : &*it;
}

Attribute* Attributes::find(std::string_view name) {
  return const_cast<Attribute*>(std::as_const(*this).find(name));
}

std::string Attributes::Get(std::string_view name) const {
  const Attribute* found = find(name);
  return found ? found->value : std::string();
}

bool Attributes::Has(std::string_view name) const {
  return find(name) != nullptr;
}

void Attributes::Set(std::string_view name, std::string_view value) {
  if (Attribute* found = find(name)) {
    found->value.assign(value);
    return;
  }
  entries_.push_back({std::string(name), std::string(value)});
}

void Attributes::Remove(std::string_view name) {
  std::erase_if(entries_, [&](const Attribute& a) { return a.name == name; });
}

// --- attribute operations of Node ---

Attributes Node::AttributeList() const {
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
  Attributes attributes = AttributeList();
  attributes.Set(name, value);
  token = writeStartTag(getTagName(token), attributes);
}

void Node::RemoveAttribute(std::string_view name) {
  Attributes attributes = AttributeList();
  attributes.Remove(name);
  token = writeStartTag(getTagName(token), attributes);
}

std::vector<std::string> Node::ClassList() const {
  return splitClasses(GetAttribute("class"));
}

void Node::ClassListAdd(std::string_view className) {
  // Joining the class list with single spaces gives the attribute value back, so the new
  // value is the old one, a space and the class, trimmed.
  Attributes attributes = AttributeList();
  std::string joined = attributes.Get("class");
  joined += ' ';
  joined += className;
  attributes.Set("class", trimSpaces(joined));
  token = writeStartTag(getTagName(token), attributes);
}

}  // namespace domquery
