/*
 * Turns a parse tree back into template source, copies it and locates its nodes for error
 * messages. WriteTo appends to one string, with parents writing the punctuation around their
 * children; Tree::ErrorContext gets its excerpt that way through Node::String. Copying goes down
 * the tree likewise, giving each copy its own children but the same positions. IsEmptyTree is a
 * separate walk that stops at the first real content.
 */
#include "pkg/tmpl/node.hpp"

#include "pkg/tmpl/print.hpp"

namespace tmpl {

namespace {

// {"A", "B"} gives ".A.B" with leading_dot, as a field needs; {"$x", "A"} gives "$x.A" without it.
void WriteIdents(std::string& out, const std::vector<std::string>& idents, bool leading_dot) {
  for (size_t i = 0; i < idents.size(); ++i) {
    if (i > 0 || leading_dot) out += '.';
    out += idents[i];
  }
}

// Keeps the concrete type, which Copy() would lose, and lets optional children such as a missing
// else list stay null.
template <typename T>
std::unique_ptr<T> CopyOf(const std::unique_ptr<T>& node);

template <>
std::unique_ptr<PipeNode> CopyOf(const std::unique_ptr<PipeNode>& node) {
  return node ? node->CopyPipe() : nullptr;
}

template <>
std::unique_ptr<ListNode> CopyOf(const std::unique_ptr<ListNode>& node) {
  return node ? node->CopyList() : nullptr;
}

// Also takes \v and \f, which the lexer does not trim.
bool IsSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void ListNode::WriteTo(std::string& out) const {
  for (const NodePtr& n : nodes)
    n->WriteTo(out);
}

std::unique_ptr<ListNode> ListNode::CopyList() const {
  auto copy = std::make_unique<ListNode>(pos);
  copy->nodes.reserve(nodes.size());
  for (const NodePtr& n : nodes)
    copy->nodes.push_back(n->Copy());
  return copy;
}

void VariableNode::WriteTo(std::string& out) const {
  WriteIdents(out, ident, false);
}

void FieldNode::WriteTo(std::string& out) const {
  WriteIdents(out, ident, true);
}

// Gives "$i, $x := .A | f". It adds no parentheses; a parent that uses the pipe as an operand
// does.
void PipeNode::WriteTo(std::string& out) const {
  for (size_t i = 0; i < decl.size(); ++i) {
    if (i > 0) out += ", ";
    decl[i]->WriteTo(out);
  }
  if (!decl.empty()) out += is_assign ? " = " : " := ";
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (i > 0) out += " | ";
    cmds[i]->WriteTo(out);
  }
}

std::unique_ptr<PipeNode> PipeNode::CopyPipe() const {
  auto copy = std::make_unique<PipeNode>(pos, line);
  copy->is_assign = is_assign;
  for (const auto& d : decl)
    copy->decl.push_back(std::make_unique<VariableNode>(*d));
  for (const auto& c : cmds)
    copy->cmds.push_back(c->CopyCommand());
  return copy;
}

void ActionNode::WriteTo(std::string& out) const {
  out += "{{";
  pipe->WriteTo(out);
  out += "}}";
}

NodePtr ActionNode::Copy() const {
  return std::make_unique<ActionNode>(pos, line, CopyOf(pipe));
}

void CommandNode::WriteTo(std::string& out) const {
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    // Without parentheses "f (g .X)" would read back as f with two arguments, g and .X.
    if (args[i]->type == NodeType::kPipe) {
      out += '(';
      args[i]->WriteTo(out);
      out += ')';
    } else {
      args[i]->WriteTo(out);
    }
  }
}

// Copied identifiers keep their function pointers, so the copy depends on the same function table
// as its source.
std::unique_ptr<CommandNode> CommandNode::CopyCommand() const {
  auto copy = std::make_unique<CommandNode>(pos);
  copy->args.reserve(args.size());
  for (const NodePtr& a : args)
    copy->args.push_back(a->Copy());
  return copy;
}

void ChainNode::WriteTo(std::string& out) const {
  // Without parentheses "(g .X).Name" would read back as g applied to .X.Name.
  if (node->type == NodeType::kPipe) {
    out += '(';
    node->WriteTo(out);
    out += ')';
  } else {
    node->WriteTo(out);
  }
  for (const std::string& f : field) {
    out += '.';
    out += f;
  }
}

NodePtr ChainNode::Copy() const {
  auto copy = std::make_unique<ChainNode>(pos, node->Copy());
  copy->field = field;
  return copy;
}

void BranchNode::WriteTo(std::string& out) const {
  out += "{{";
  // Any type other than kIf and kRange prints as "with", so a BranchNode must be made with one of
  // the three.
  out += type == NodeType::kIf ? "if" : type == NodeType::kRange ? "range" : "with";
  out += ' ';
  pipe->WriteTo(out);
  out += "}}";
  list->WriteTo(out);
  if (else_list) {
    out += "{{else}}";
    else_list->WriteTo(out);
  }
  out += "{{end}}";
}

NodePtr BranchNode::Copy() const {
  auto copy = std::make_unique<BranchNode>(type, pos, line);
  copy->pipe = CopyOf(pipe);
  copy->list = CopyOf(list);
  copy->else_list = CopyOf(else_list);
  return copy;
}

void TemplateNode::WriteTo(std::string& out) const {
  out += "{{template ";
  // Quoted afresh from name, so a renamed call site prints its new name.
  out += QuoteString(name);
  if (pipe) {
    out += ' ';
    pipe->WriteTo(out);
  }
  out += "}}";
}

NodePtr TemplateNode::Copy() const {
  return std::make_unique<TemplateNode>(pos, line, name, CopyOf(pipe));
}

std::unique_ptr<Tree> Tree::Copy() const {
  auto copy = std::make_unique<Tree>();
  copy->name = name;
  copy->parse_name = parse_name;
  // The source is shared, not duplicated; the copied nodes keep their offsets into it.
  copy->text = text;
  copy->root = CopyOf(root);
  return copy;
}

std::pair<std::string, std::string> Tree::ErrorContext(const Node& node) const {
  std::string_view all = text ? std::string_view(*text) : std::string_view();
  size_t pos = std::min<size_t>(node.pos, all.size());
  std::string_view before = all.substr(0, pos);
  size_t last_newline = before.rfind('\n');
  size_t column = last_newline == std::string_view::npos ? pos : pos - (last_newline + 1);
  int line = 1;
  for (char c : before)
    line += c == '\n';
  std::string context = node.String();
  // Cut at 20 characters, counting a UTF-8 sequence as one.
  size_t runes = 0;
  for (size_t i = 0; i < context.size(); ++i) {
    if ((static_cast<unsigned char>(context[i]) & 0xC0) == 0x80) continue;
    // True at the first byte of the 21st character, so i is the length of the first 20; a context
    // of exactly 20 is left whole.
    if (runes++ == 20) {
      context.resize(i);
      context += "...";
      break;
    }
  }
  return {parse_name + ":" + std::to_string(line) + ":" + std::to_string(column), context};
}

bool IsEmptyTree(const Node* node) {
  if (node == nullptr) return true;
  switch (node->type) {
    case NodeType::kComment:
      return true;
    case NodeType::kList:
      for (const NodePtr& n : node->As<ListNode>()->nodes) {
        if (!IsEmptyTree(n.get())) return false;
      }
      return true;
    case NodeType::kText:
      for (char c : node->As<TextNode>()->text) {
        if (!IsSpaceByte(c)) return false;
      }
      return true;
    // Any other node counts as content, even an action that prints nothing.
    default:
      return false;
  }
}

}  // namespace tmpl
