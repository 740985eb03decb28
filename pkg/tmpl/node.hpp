#pragma once

// The parse tree of a template, node for node as the action language defines it.
//
// Notes for code that rewrites trees after parsing (the contextual escaper):
//  (a) Appending an escaper to an action: register the escaper functions in the Set first
//      (Set::Funcs, or Set::AppendFuncs for escapers that write their text straight into
//      the output, which saves a string per action), then build the command with
//      Set::NewIdentifier, which resolves the name against the set's functions, and push it onto
//      ActionNode::pipe->cmds:
//        auto cmd = std::make_unique<CommandNode>(action.pos);
//        cmd->args.push_back(set.NewIdentifier("_esc_html", action.pos));
//        action.pipe->cmds.push_back(std::move(cmd));
//      The previous command's value becomes the escaper's last argument at execution.
//      An IdentifierNode built by hand with an unresolved name is looked up by name at
//      execution time instead (slower, same result).
//  (b) A per-context copy of a template: `auto copy = set.Lookup("x")->Copy();
//      copy->name = "x$ctx"; set.AddTree(std::move(copy));` and rename the call site by
//      assigning TemplateNode::name. Copies keep parse_name and text, so errors still point
//      into the original source.
//  (c) Text nodes own their bytes: assign TextNode::text to drop HTML comments; an emptied
//      text node prints nothing.
// Nodes are plain structs; walk them by `type` and static_cast to the matching struct
// (Node::As<T>() does the cast). Execution never changes a tree, so a parsed Set can be
// executed from many threads at once as long as nobody rewrites it meanwhile.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkg/tmpl/value.hpp"

namespace tmpl {

using Pos = uint32_t;  // byte offset of a node in its template text

enum class NodeType : uint8_t {
  kText,
  kAction,
  kBool,
  kChain,
  kCommand,
  kDot,
  kField,
  kIdentifier,
  kIf,
  kList,
  kNil,
  kNumber,
  kPipe,
  kRange,
  kString,
  kTemplate,
  kVariable,
  kWith,
  kComment,
  kBreak,
  kContinue,
  // Only seen inside the parser.
  kElse,
  kEnd,
};

struct BuiltinFunc;

struct Node {
  NodeType type;
  Pos pos;

  Node(NodeType t, Pos p) : type(t), pos(p) {}
  virtual ~Node() = default;
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;

  // The node as template source text (Go's String()).
  virtual void WriteTo(std::string& out) const = 0;
  std::string String() const {
    std::string s;
    WriteTo(s);
    return s;
  }
  virtual std::unique_ptr<Node> Copy() const = 0;

  template <typename T>
  T* As() {
    return static_cast<T*>(this);
  }
  template <typename T>
  const T* As() const {
    return static_cast<const T*>(this);
  }
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode final : Node {
  std::vector<NodePtr> nodes;
  explicit ListNode(Pos p) : Node(NodeType::kList, p) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override { return CopyList(); }
  std::unique_ptr<ListNode> CopyList() const;
};

struct TextNode final : Node {
  std::string text;
  TextNode(Pos p, std::string t) : Node(NodeType::kText, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += text; }
  NodePtr Copy() const override { return std::make_unique<TextNode>(*this); }
};

struct CommentNode final : Node {
  std::string text;  // with its /* */
  CommentNode(Pos p, std::string t) : Node(NodeType::kComment, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += "{{" + text + "}}"; }
  NodePtr Copy() const override { return std::make_unique<CommentNode>(*this); }
};

// $x, $x.Field.Field; "$" alone is the data of the execution.
struct VariableNode final : Node {
  std::vector<std::string> ident;  // "$x", then field names
  VariableNode(Pos p, std::vector<std::string> i)
      : Node(NodeType::kVariable, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override { return std::make_unique<VariableNode>(*this); }
};

// One command: a function or value and its arguments.
struct CommandNode final : Node {
  std::vector<NodePtr> args;
  explicit CommandNode(Pos p) : Node(NodeType::kCommand, p) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override { return CopyCommand(); }
  std::unique_ptr<CommandNode> CopyCommand() const;
};

// A pipeline: optional declarations, then commands separated by '|'.
struct PipeNode final : Node {
  int line;
  bool is_assign = false;  // $x = ... rather than $x := ...
  std::vector<std::unique_ptr<VariableNode>> decl;
  std::vector<std::unique_ptr<CommandNode>> cmds;
  PipeNode(Pos p, int l) : Node(NodeType::kPipe, p), line(l) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override { return CopyPipe(); }
  std::unique_ptr<PipeNode> CopyPipe() const;
};

// {{pipeline}}: prints the pipeline's value unless it declares variables.
struct ActionNode final : Node {
  int line;
  std::unique_ptr<PipeNode> pipe;
  ActionNode(Pos p, int l, std::unique_ptr<PipeNode> pi)
      : Node(NodeType::kAction, p), line(l), pipe(std::move(pi)) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override;
};

// A function name. `func` (or `append`) points into the owning Set's function table when
// the name is one of its functions; otherwise `builtin` is the builtin of that name.
struct IdentifierNode final : Node {
  std::string ident;
  const Function* func = nullptr;
  const AppendFunction* append = nullptr;
  const BuiltinFunc* builtin = nullptr;
  IdentifierNode(Pos p, std::string i) : Node(NodeType::kIdentifier, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override { out += ident; }
  NodePtr Copy() const override { return std::make_unique<IdentifierNode>(*this); }
};

struct DotNode final : Node {
  explicit DotNode(Pos p) : Node(NodeType::kDot, p) {}
  void WriteTo(std::string& out) const override { out += '.'; }
  NodePtr Copy() const override { return std::make_unique<DotNode>(*this); }
};

struct NilNode final : Node {
  explicit NilNode(Pos p) : Node(NodeType::kNil, p) {}
  void WriteTo(std::string& out) const override { out += "nil"; }
  NodePtr Copy() const override { return std::make_unique<NilNode>(*this); }
};

// .Field.Field
struct FieldNode final : Node {
  std::vector<std::string> ident;
  FieldNode(Pos p, std::vector<std::string> i) : Node(NodeType::kField, p), ident(std::move(i)) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override { return std::make_unique<FieldNode>(*this); }
};

// A term followed by fields: (pipeline).Field, $x.Field is a VariableNode instead.
struct ChainNode final : Node {
  NodePtr node;
  std::vector<std::string> field;
  ChainNode(Pos p, NodePtr n) : Node(NodeType::kChain, p), node(std::move(n)) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override;
};

struct BoolNode final : Node {
  bool value;
  BoolNode(Pos p, bool v) : Node(NodeType::kBool, p), value(v) {}
  void WriteTo(std::string& out) const override { out += value ? "true" : "false"; }
  NodePtr Copy() const override { return std::make_unique<BoolNode>(*this); }
};

// A numeric constant and the forms it can take, as the parser found them.
struct NumberNode final : Node {
  bool is_int = false;
  bool is_uint = false;
  bool is_float = false;
  int64_t int64 = 0;
  uint64_t uint64 = 0;
  double float64 = 0;
  std::string text;
  NumberNode(Pos p, std::string t) : Node(NodeType::kNumber, p), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += text; }
  NodePtr Copy() const override { return std::make_unique<NumberNode>(*this); }
};

struct StringNode final : Node {
  std::string quoted;  // as written, with quotes
  std::string text;    // the string's value
  StringNode(Pos p, std::string q, std::string t)
      : Node(NodeType::kString, p), quoted(std::move(q)), text(std::move(t)) {}
  void WriteTo(std::string& out) const override { out += quoted; }
  NodePtr Copy() const override { return std::make_unique<StringNode>(*this); }
};

// if, range and with: a pipeline, a list and an optional else list.
struct BranchNode final : Node {
  int line;
  std::unique_ptr<PipeNode> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> else_list;  // may be null
  BranchNode(NodeType t, Pos p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override;
};

// break and continue inside range.
struct LoopControlNode final : Node {
  int line;
  LoopControlNode(NodeType t, Pos p, int l) : Node(t, p), line(l) {}
  void WriteTo(std::string& out) const override {
    out += type == NodeType::kBreak ? "{{break}}" : "{{continue}}";
  }
  NodePtr Copy() const override { return std::make_unique<LoopControlNode>(*this); }
};

// {{template "name" pipeline}}
struct TemplateNode final : Node {
  int line;
  std::string name;
  std::unique_ptr<PipeNode> pipe;  // may be null
  TemplateNode(Pos p, int l, std::string n, std::unique_ptr<PipeNode> pi)
      : Node(NodeType::kTemplate, p), line(l), name(std::move(n)), pipe(std::move(pi)) {}
  void WriteTo(std::string& out) const override;
  NodePtr Copy() const override;
};

// One named template: its tree and where it came from.
struct Tree {
  std::string name;        // the template's name
  std::string parse_name;  // the top-level template it was parsed with; errors name it
  std::shared_ptr<const std::string> text;  // the source text the positions point into
  std::unique_ptr<ListNode> root;

  // A deep copy with the same name, source and positions.
  std::unique_ptr<Tree> Copy() const;
  // "parse_name:LINE:COL" of a node of this tree, and the node's source cut to 20 bytes.
  std::pair<std::string, std::string> ErrorContext(const Node& node) const;
};

// True when the list holds nothing but white-space text (and comments): such a tree does
// not replace an existing definition of the same name.
bool IsEmptyTree(const Node* node);

}  // namespace tmpl
