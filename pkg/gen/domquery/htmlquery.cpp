#include "pkg/gen/domquery/htmlquery.hpp"

namespace domquery {

NodePtr LoadHTML(std::string_view) {
  return std::make_shared<Node>();
}
std::vector<std::string> getTokenList(std::string_view) {
  return {""};
}
std::string_view getTokType(std::string_view) {
  return "text";
}
TokType tokTypeOf(std::string_view) {
  return TokType::Text;
}
TokType nodeTypeOf(const Node&) {
  return TokType::Text;
}
bool isSelfClosing(std::string_view) {
  return false;
}
std::string_view getTagName(std::string_view) {
  return {};
}
NodePtr buildTree(const std::vector<std::string>&) {
  return std::make_shared<Node>();
}
NodePtr getCloseNode(const NodePtr&) {
  return std::make_shared<Node>();
}
bool matchSelector(const Node&, std::string_view) {
  return false;
}

}  // namespace domquery
