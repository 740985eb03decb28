#include "pkg/tmpl/plan.hpp"

#include <algorithm>
#include <limits>

#include "pkg/tmpl/template.hpp"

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

// The plan of `{{PATH | sink}}` where sink is a function that writes its text; false for any
// other action.
bool PlanOf(const Set& set, const ActionNode& action, ActionPlan& plan) {
  const PipeNode& pipe = *action.pipe;
  if (!pipe.decl.empty() || pipe.cmds.size() != 2) return false;
  const CommandNode& head = *pipe.cmds[0];
  const CommandNode& last = *pipe.cmds[1];
  if (head.args.size() != 1 || last.args.size() != 1) return false;
  if (last.args[0]->type != NodeType::kIdentifier) return false;
  const auto* sink_node = last.args[0]->As<IdentifierNode>();
  if (sink_node->append == nullptr) return false;
  if (!PathOf(*head.args[0], plan.value)) return false;
  plan.sink = sink_node->append;
  plan.sink_node = sink_node;
  plan.writer = set.FindValueWriter(sink_node->ident);
  return true;
}

// `{{if PATH}}`.
bool ConditionOf(const BranchNode& branch, ValuePath& path) {
  if (branch.type != NodeType::kIf || branch.pipe == nullptr) return false;
  const PipeNode& pipe = *branch.pipe;
  if (!pipe.decl.empty() || pipe.cmds.size() != 1 || pipe.cmds[0]->args.size() != 1) return false;
  return PathOf(*pipe.cmds[0]->args[0], path);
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
  // Dot is the execution's data here: no range or with has moved it.
  bool dot_is_data = true;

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

}  // namespace

class Plan::Builder {
 public:
  Builder(const Set& set, Plan& plan) : set_(set), plan_(plan) {}

  TreePlan PlanTree(const Tree& tree) {
    Scope scope;
    scope.exact = !DeclaresInArguments(tree.root.get());
    data_keys_ = &plan_.data_keys_.emplace_back();
    TreePlan planned{&tree, PlanList(*tree.root, scope), data_keys_};
    std::stable_sort(data_keys_->begin(), data_keys_->end(),
                     [](const DataKey& a, const DataKey& b) { return *a.key < *b.key; });
    return planned;
  }

 private:
  const ListPlan* PlanList(const ListNode& list, Scope& scope) {
    ListPlan& planned = plan_.lists_.emplace_back();
    Step pending_text;  // a text not yet in a step
    auto flush_text = [&] {
      if (pending_text.size == 0) return;
      pending_text.kind = Step::Kind::kText;
      planned.steps.push_back(pending_text);
      pending_text = {};
    };
    for (const NodePtr& n : list.nodes) {
      if (n->type == NodeType::kComment) continue;
      if (n->type == NodeType::kText) {
        const std::string& text = n->As<TextNode>()->text;
        if (text.empty()) continue;
        flush_text();
        if (text.size() > std::numeric_limits<uint32_t>::max()) {
          Step step;
          step.node = n.get();
          planned.steps.push_back(step);
          continue;
        }
        pending_text.size = static_cast<uint32_t>(text.size());
        pending_text.text = text.data();
        continue;
      }
      Step step = pending_text;
      pending_text = {};
      step.node = n.get();
      step.kind = Step::Kind::kNode;
      switch (n->type) {
        case NodeType::kAction:
          if (const ActionPlan* action = PlanAction(*n->As<ActionNode>(), scope)) {
            step.kind = Step::Kind::kAction;
            step.action = action;
          }
          break;
        case NodeType::kIf:
        case NodeType::kRange:
        case NodeType::kWith:
          step.kind = Step::Kind::kBranch;
          step.branch = PlanBranch(*n->As<BranchNode>(), scope);
          break;
        case NodeType::kTemplate:
          scope.Declare(n->As<TemplateNode>()->pipe.get());
          break;
        default:
          break;
      }
      planned.steps.push_back(step);
    }
    flush_text();
    return &planned;
  }

  const ActionPlan* PlanAction(const ActionNode& action, Scope& scope) {
    ActionPlan plan;
    if (!PlanOf(set_, action, plan)) {
      scope.Declare(action.pipe.get());
      return nullptr;
    }
    scope.Resolve(plan.value);  // a planned action declares nothing
    Memo(plan.value, scope);
    return &plan_.actions_.emplace_back(plan);
  }

  const BranchPlan* PlanBranch(const BranchNode& branch, Scope& scope) {
    BranchPlan& plan = plan_.branches_.emplace_back();
    plan.has_condition = ConditionOf(branch, plan.condition);
    if (plan.has_condition) {
      scope.Resolve(plan.condition);
      Memo(plan.condition, scope);
    }
    // The pipeline's variables live until the end; those of the body are gone in the else
    // part.
    const size_t outer = scope.names.size();
    const std::string* outer_dot_holder = scope.dot_holder;
    scope.Declare(branch.pipe.get());
    const size_t inner = scope.names.size();
    const bool outer_dot_is_data = scope.dot_is_data;
    if (branch.type != NodeType::kIf) {
      scope.dot_holder = DotHolder(branch);
      scope.dot_is_data = false;
    }
    plan.list = PlanList(*branch.list, scope);
    scope.dot_holder = outer_dot_holder;
    scope.dot_is_data = outer_dot_is_data;
    scope.names.resize(inner);
    if (branch.else_list) plan.else_list = PlanList(*branch.else_list, scope);
    scope.names.resize(outer);
    return &plan;
  }

  // Gives the path its memo, and notes a single field read from the data.
  void Memo(ValuePath& path, const Scope& scope) {
    path.memo = plan_.memo_count_++;
    if (path.field_count != 1) return;
    const bool from_data = path.variable == nullptr ? scope.dot_is_data : path.slot == 0;
    if (from_data) data_keys_->push_back({&path.fields[0], path.memo});
  }

  const Set& set_;
  Plan& plan_;
  std::vector<DataKey>* data_keys_ = nullptr;  // of the tree being planned
};

std::unique_ptr<const Plan> Plan::Build(const Set& set) {
  auto plan = std::make_unique<Plan>();
  plan->version_ = set.version();
  Builder builder(set, *plan);
  for (const std::string& name : set.Names()) {
    const Tree* tree = set.Lookup(name);
    if (tree == nullptr || tree->root == nullptr) continue;
    plan->trees_.emplace(name, builder.PlanTree(*tree));
  }
  return plan;
}

Plan::TreePlan Plan::Find(std::string_view name) const {
  auto it = trees_.find(name);
  return it == trees_.end() ? TreePlan{} : it->second;
}

}  // namespace tmpl
