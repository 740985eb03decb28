#include "pkg/tmpl/template.hpp"

#include <limits>

#include "pkg/tmpl/funcs.hpp"

namespace tmpl {

namespace {

// The path of a value that is dot, a variable or a field chain of either; false for any
// other operand.
bool PathOf(const Node& value, ValuePath& path) {
  switch (value.type) {
    case NodeType::kDot:
      return true;
    case NodeType::kField: {
      const auto& ident = value.As<FieldNode>()->ident;
      if (ident.size() > 255) return false;
      path.fields = ident.data();
      path.field_count = static_cast<uint8_t>(ident.size());
      return true;
    }
    case NodeType::kVariable: {
      const auto& ident = value.As<VariableNode>()->ident;
      if (ident.size() > 256) return false;
      path.variable = &ident[0];
      path.fields = ident.data() + 1;
      path.field_count = static_cast<uint8_t>(ident.size() - 1);
      return true;
    }
    default:
      return false;
  }
}

// The plan of `{{HEAD | sink}}` where HEAD is a value path and sink a function that writes
// its text; an empty plan for any other action.
ActionPlan PlanOf(const Set& set, const ActionNode& action) {
  const PipeNode& pipe = *action.pipe;
  if (!pipe.decl.empty() || pipe.cmds.size() != 2) return {};
  const CommandNode& head = *pipe.cmds[0];
  const CommandNode& last = *pipe.cmds[1];
  if (head.args.size() != 1 || last.args.size() != 1) return {};
  if (last.args[0]->type != NodeType::kIdentifier) return {};
  const auto* sink_node = last.args[0]->As<IdentifierNode>();
  if (sink_node->append == nullptr) return {};
  ActionPlan plan;
  if (!PathOf(*head.args[0], plan.value)) return {};
  plan.sink = sink_node->append;
  plan.sink_node = sink_node;
  plan.writer = set.FindValueWriter(sink_node->ident);
  return plan;
}

// `{{if HEAD}}` where HEAD is a value path.
void PlanCondition(BranchNode& branch) {
  branch.planned = false;
  branch.condition = {};
  if (branch.type != NodeType::kIf || branch.pipe == nullptr) return;
  const PipeNode& pipe = *branch.pipe;
  if (!pipe.decl.empty() || pipe.cmds.size() != 1 || pipe.cmds[0]->args.size() != 1) return;
  branch.planned = PathOf(*pipe.cmds[0]->args[0], branch.condition);
}

void StepList(ListNode& list) {
  list.steps.clear();
  ListStep pending_text;  // a text not yet in a step
  auto flush_text = [&] {
    if (pending_text.size == 0) return;
    pending_text.kind = ListStep::Kind::kText;
    list.steps.push_back(pending_text);
    pending_text = {};
  };
  for (const NodePtr& n : list.nodes) {
    if (n->type == NodeType::kComment) continue;
    if (n->type == NodeType::kText) {
      const std::string& text = n->As<TextNode>()->text;
      if (text.empty()) continue;
      flush_text();
      if (text.size() > std::numeric_limits<uint32_t>::max()) {
        list.steps.push_back({.kind = ListStep::Kind::kNode, .target = n.get()});
        continue;
      }
      pending_text.size = static_cast<uint32_t>(text.size());
      pending_text.text = text.data();
      continue;
    }
    ListStep step = pending_text;
    pending_text = {};
    step.target = n.get();
    step.kind = ListStep::Kind::kNode;
    if (n->type == NodeType::kAction && n->As<ActionNode>()->plan.sink != nullptr) {
      step.kind = ListStep::Kind::kAction;
    } else if (n->type == NodeType::kIf && n->As<BranchNode>()->planned) {
      step.kind = ListStep::Kind::kIf;
    }
    list.steps.push_back(step);
  }
  flush_text();
  list.stepped = true;
}

// The variables an execution has at a point of a tree, innermost last, as the executor
// pushes them: `$` (null here) first, then each declaration's name. Where a pipeline inside
// an argument declares a variable, whether it runs depends on the data, and nothing is
// resolved in that tree.
struct Scope {
  std::vector<const std::string*> names{nullptr};
  bool exact = true;
  // The declaration whose variable holds dot here, when one does: a range's element variable
  // in the range's body, where nothing assigns to it. A path from it reads from dot.
  const std::string* dot_holder = nullptr;

  void Declare(const PipeNode* pipe) {
    if (pipe == nullptr || pipe->is_assign) return;
    for (const auto& variable : pipe->decl)
      names.push_back(&variable->ident[0]);
  }

  void Resolve(ValuePath& path) const {
    if (!exact || path.variable == nullptr) return;
    for (size_t i = names.size(); i-- > 0;) {
      const bool same = names[i] == nullptr ? *path.variable == "$" : *names[i] == *path.variable;
      if (!same) continue;
      if (i >= ValuePath::kNoSlot) return;
      if (names[i] != nullptr && names[i] == dot_holder) {
        path.variable = nullptr;
        return;
      }
      path.slot = static_cast<uint16_t>(i);
      path.declared = names[i];
      return;
    }
  }
};

// Whether `test(pipe, top)` holds for a pipeline in the tree under `node`; `top` says that
// the pipeline is an action's or a control's own, not one inside an argument.
template <typename Test>
bool AnyPipe(const Node* node, const Test& test, bool top = true) {
  if (node == nullptr) return false;
  switch (node->type) {
    case NodeType::kList:
      for (const NodePtr& n : node->As<ListNode>()->nodes) {
        if (AnyPipe(n.get(), test)) return true;
      }
      return false;
    case NodeType::kIf:
    case NodeType::kRange:
    case NodeType::kWith: {
      const auto* branch = node->As<BranchNode>();
      return AnyPipe(branch->pipe.get(), test) || AnyPipe(branch->list.get(), test) ||
             AnyPipe(branch->else_list.get(), test);
    }
    case NodeType::kAction:
      return AnyPipe(node->As<ActionNode>()->pipe.get(), test);
    case NodeType::kTemplate:
      return AnyPipe(node->As<TemplateNode>()->pipe.get(), test);
    case NodeType::kPipe: {
      const auto* pipe = node->As<PipeNode>();
      if (test(*pipe, top)) return true;
      for (const auto& cmd : pipe->cmds) {
        for (const NodePtr& arg : cmd->args) {
          if (AnyPipe(arg.get(), test, false)) return true;
        }
      }
      return false;
    }
    case NodeType::kChain:
      return AnyPipe(node->As<ChainNode>()->node.get(), test, false);
    default:
      return false;
  }
}

bool DeclaresInArguments(const Node* root) {
  return AnyPipe(root, [](const PipeNode& pipe, bool top) { return !top && !pipe.decl.empty(); });
}

bool AssignsTo(const Node* node, const std::string& name) {
  return AnyPipe(node, [&](const PipeNode& pipe, bool) {
    if (!pipe.is_assign) return false;
    for (const auto& variable : pipe.decl) {
      if (variable->ident[0] == name) return true;
    }
    return false;
  });
}

// The declaration whose variable holds dot in the body of a range or with: the element
// variable of `{{range $i, $e := ...}}` (the last one declared), unless the body assigns to
// it; none for a with, which moves dot to its value.
const std::string* DotHolder(const BranchNode& branch) {
  if (branch.type != NodeType::kRange || branch.pipe == nullptr) return nullptr;
  const PipeNode& pipe = *branch.pipe;
  if (pipe.decl.empty() || pipe.is_assign) return nullptr;
  const std::string& element = pipe.decl.back()->ident[0];
  return AssignsTo(branch.list.get(), element) ? nullptr : &element;
}

void PlanActions(const Set& set, Node* node, Scope& scope) {
  if (node == nullptr) return;
  switch (node->type) {
    case NodeType::kList: {
      auto* list = node->As<ListNode>();
      for (NodePtr& n : list->nodes)
        PlanActions(set, n.get(), scope);
      StepList(*list);
      return;
    }
    case NodeType::kIf:
    case NodeType::kRange:
    case NodeType::kWith: {
      auto* branch = node->As<BranchNode>();
      PlanCondition(*branch);
      if (branch->planned) scope.Resolve(branch->condition);
      // The pipeline's variables live until the end; those of the body are gone in the else
      // part.
      const size_t outer = scope.names.size();
      const std::string* outer_dot_holder = scope.dot_holder;
      scope.Declare(branch->pipe.get());
      const size_t inner = scope.names.size();
      if (branch->type != NodeType::kIf) scope.dot_holder = DotHolder(*branch);
      PlanActions(set, branch->list.get(), scope);
      scope.dot_holder = outer_dot_holder;
      scope.names.resize(inner);
      PlanActions(set, branch->else_list.get(), scope);
      scope.names.resize(outer);
      return;
    }
    case NodeType::kAction: {
      auto* action = node->As<ActionNode>();
      action->plan = PlanOf(set, *action);
      if (action->plan.sink != nullptr) scope.Resolve(action->plan.value);
      scope.Declare(action->pipe.get());
      return;
    }
    case NodeType::kTemplate:
      scope.Declare(node->As<TemplateNode>()->pipe.get());
      return;
    default:
      return;
  }
}

}  // namespace

void Set::PrepareExecution() {
  for (auto& [name, tree] : trees_) {
    Scope scope;
    scope.exact = !DeclaresInArguments(tree->root.get());
    PlanActions(*this, tree->root.get(), scope);
  }
  prepared_ = true;
}

Set::Set(std::string name) : name_(std::move(name)) {}

Set& Set::Funcs(const FuncMap& funcs) {
  prepared_ = false;
  for (const auto& [name, fn] : funcs) {
    auto it = funcs_.find(name);
    if (it == funcs_.end()) {
      funcs_.emplace(name, fn);
    } else {
      it->second = fn;  // in place, so identifiers resolved earlier see the new function
    }
  }
  return *this;
}

Set& Set::AppendFuncs(const AppendFuncMap& funcs) {
  prepared_ = false;
  for (const auto& [name, fn] : funcs) {
    auto it = append_funcs_.find(name);
    if (it == append_funcs_.end()) {
      append_funcs_.emplace(name, AppendEntry{fn, {}});
    } else {
      // In place, so identifiers resolved earlier see the new function; its old fast form
      // goes with the old function.
      it->second = AppendEntry{fn, {}};
    }
  }
  return *this;
}

Set& Set::AddValueWriter(std::string_view name, ValueWriter writer) {
  prepared_ = false;
  if (auto it = append_funcs_.find(name); it != append_funcs_.end()) it->second.writer = writer;
  return *this;
}

ValueWriter Set::FindValueWriter(std::string_view name) const {
  auto it = append_funcs_.find(name);
  return it == append_funcs_.end() ? ValueWriter{} : it->second.writer;
}

const AppendFunction* Set::FindAppendFunc(std::string_view name) const {
  auto it = append_funcs_.find(name);
  return it == append_funcs_.end() ? nullptr : &it->second.fn;
}

bool Set::HasFunction(std::string_view name) const {
  return FindFunc(name) != nullptr || FindAppendFunc(name) != nullptr ||
         FindBuiltin(name) != nullptr;
}

const Tree* Set::Lookup(std::string_view name) const {
  auto it = trees_.find(name);
  return it == trees_.end() ? nullptr : it->second.get();
}

Tree* Set::LookupMutable(std::string_view name) {
  prepared_ = false;
  auto it = trees_.find(name);
  return it == trees_.end() ? nullptr : it->second.get();
}

void Set::AddTree(std::unique_ptr<Tree> tree) {
  prepared_ = false;
  std::string name = tree->name;
  trees_[name] = std::move(tree);
}

std::vector<std::string> Set::Names() const {
  std::vector<std::string> names;
  names.reserve(trees_.size());
  for (const auto& [name, tree] : trees_)
    names.push_back(name);
  return names;
}

const Function* Set::FindFunc(std::string_view name) const {
  auto it = funcs_.find(name);
  return it == funcs_.end() ? nullptr : &it->second;
}

std::unique_ptr<IdentifierNode> Set::NewIdentifier(std::string name, Pos pos) const {
  const Function* fn = FindFunc(name);
  const AppendFunction* append = fn ? nullptr : FindAppendFunc(name);
  const BuiltinFunc* builtin = fn || append ? nullptr : FindBuiltin(name);
  if (fn == nullptr && append == nullptr && builtin == nullptr) return nullptr;
  auto node = std::make_unique<IdentifierNode>(pos, std::move(name));
  node->func = fn;
  node->append = append;
  node->builtin = builtin;
  return node;
}

}  // namespace tmpl
