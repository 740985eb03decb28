#include "pkg/gen/domquery/node.hpp"

namespace domquery {

std::string Attributes::Get(std::string_view) const {
  return {};
}
bool Attributes::Has(std::string_view) const {
  return false;
}
void Attributes::Set(std::string_view, std::string_view) {}
void Attributes::Remove(std::string_view) {}
const Attribute* Attributes::find(std::string_view) const {
  return nullptr;
}

Node::~Node() = default;
std::string Node::TagName() const {
  return {};
}
std::string Node::InnerHTML() const {
  return {};
}
std::string Node::OuterHTML() const {
  return {};
}
Attributes Node::AttributeList() const {
  return {};
}
std::string Node::GetAttribute(std::string_view) const {
  return {};
}
bool Node::HasAttribute(std::string_view) const {
  return false;
}
void Node::SetAttribute(std::string_view, std::string_view) {}
void Node::RemoveAttribute(std::string_view) {}
std::vector<std::string> Node::ClassList() const {
  return {""};
}
void Node::ClassListAdd(std::string_view) {}
NodePtr Node::QuerySelector(std::string_view) {
  return std::make_shared<Node>();
}
std::vector<NodePtr> Node::QuerySelectorAll(std::string_view) {
  return {};
}
void Node::SetInnerHTML(std::string_view) {}
void Node::SetOuterHTML(std::string_view) {}
void Node::Remove() {}

}  // namespace domquery
