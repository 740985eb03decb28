// The executor: walks a parsed tree with data, writing into a string buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "pkg/tmpl/funcs.hpp"
#include "pkg/tmpl/load_word.hpp"
#include "pkg/tmpl/output.hpp"
#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/template.hpp"
#include "pkg/tmpl/time.hpp"

namespace tmpl {

namespace {

// Template calls and nested controls deeper than this stop execution: a template that calls
// itself without end must fail rather than exhaust the stack.
constexpr int kMaxExecDepth = 2000;

struct ExecFailure {
  std::string message;
};

enum class Flow { kNormal, kBreak, kContinue };

const Value kMissing = Value::Missing();

// A short argument list without a heap allocation. Its inline slots are raw storage, built
// only as they are pushed, so that making a list costs nothing per unused slot.
class ArgList {
 public:
  ArgList() = default;
  ArgList(const ArgList&) = delete;
  ArgList& operator=(const ArgList&) = delete;
  ~ArgList() {
    if (heap_.empty()) {
      for (size_t i = 0; i < size_; ++i)
        Slot(i)->~Value();
    }
  }

  void Push(Value v) {
    if (heap_.empty() && size_ < kInline) {
      new (storage_ + size_ * sizeof(Value)) Value(std::move(v));
      ++size_;
      return;
    }
    if (heap_.empty()) {
      heap_.reserve(size_ * 2);
      for (size_t i = 0; i < size_; ++i) {
        heap_.push_back(std::move(*Slot(i)));
        Slot(i)->~Value();
      }
    }
    heap_.push_back(std::move(v));
    ++size_;
  }
  std::span<const Value> Span() const {
    if (size_ == 0) return {};
    return heap_.empty() ? std::span<const Value>(Slot(0), size_) : std::span<const Value>(heap_);
  }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kInline = 6;
  Value* Slot(size_t i) {
    return std::launder(reinterpret_cast<Value*>(storage_ + i * sizeof(Value)));
  }
  const Value* Slot(size_t i) const {
    return std::launder(reinterpret_cast<const Value*>(storage_ + i * sizeof(Value)));
  }

  alignas(Value) unsigned char storage_[kInline * sizeof(Value)];
  size_t size_ = 0;
  std::vector<Value> heap_;
};

// Names and keys are short: word loads (overlapping at the end) beat a call to memcmp and
// a loop over bytes.
[[gnu::always_inline]] inline bool SameName(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (LoadWord<uint64_t>(p + i) != LoadWord<uint64_t>(q + i)) return false;
    }
    return LoadWord<uint64_t>(p + n - 8) == LoadWord<uint64_t>(q + n - 8);
  }
  if (n >= 4)
    return LoadWord<uint32_t>(p) == LoadWord<uint32_t>(q) &&
           LoadWord<uint32_t>(p + n - 4) == LoadWord<uint32_t>(q + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

struct Variable {
  std::string_view name;
  Value value;
};

// What an execution remembers of one planned path: where its last field was found (rows of
// a range are maps built alike, so a row's field sits where it sat in the row before) and
// what its action last wrote from the data map.
struct Memo {
  uint32_t position = 0;
  const Value* written = nullptr;  // the data map's entry the action wrote last, if any
  size_t offset = 0;               // and where its text is in the output
  size_t length = 0;
};

class State {
 public:
  State(const Set& set, const Plan* plan, const Tree* tree, std::string& out)
      : set_(set), plan_(plan), tree_(tree), out_(out) {
    vars_.reserve(16);
    if (plan_ != nullptr) memos_.resize(plan_->memo_count());
  }

  void Run(const Value& data, const Plan::TreePlan& planned) {
    if (data.kind() == Kind::kMap) {
      root_map_ = &data.AsMap();
      if (planned.data_keys != nullptr) FindDataKeys(*root_map_, *planned.data_keys);
    }
    vars_.push_back({"$", data});
    if (tree_->root == nullptr) {
      Errorf(QuoteString(tree_->name) + " is an incomplete or empty template");
    }
    WalkList(data, *tree_->root, planned.root);
  }

 private:
  // ---- errors ----

  void At(const Node* node) { node_ = node; }

  [[noreturn]] void Errorf(const std::string& message) {
    std::string full = "template: ";
    if (node_ == nullptr) {
      full += tree_->name + ": " + message;
    } else {
      auto [location, context] = tree_->ErrorContext(*node_);
      full += location + ": executing " + QuoteString(tree_->name) + " at <" + context +
              ">: " + message;
    }
    throw ExecFailure{std::move(full)};
  }

  // ---- variables ----

  size_t Mark() const { return vars_.size(); }
  void Pop(size_t mark) {
    if (vars_.size() != mark) vars_.resize(mark);
  }
  void Push(std::string_view name, Value value) { vars_.push_back({name, std::move(value)}); }

  void SetVar(std::string_view name, const Value& value) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (SameName(vars_[i].name, name)) {
        vars_[i].value = value;
        return;
      }
    }
    Errorf("undefined variable: " + std::string(name));
  }

  void SetTopVar(size_t n, const Value& value) { vars_[vars_.size() - n].value = value; }

  const Value* FindVar(std::string_view name) const {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (SameName(vars_[i].name, name)) return &vars_[i].value;
    }
    return nullptr;
  }

  const Value& VarValue(std::string_view name) {
    if (const Value* value = FindVar(name)) return *value;
    Errorf("undefined variable: " + std::string(name));
  }

  // ---- walking ----
  //
  // One walk over the tree, as Go's exec.go walks it. Where the execution has a plan, a list
  // runs from its plan's steps and the nodes of a step take the plan's shortcut first; the
  // plans of nested lists travel down with their nodes.

  Flow Walk(const Value& dot, const Node& node) {
    switch (node.type) {
      case NodeType::kAction:
        WalkAction(dot, *node.As<ActionNode>());
        return Flow::kNormal;
      case NodeType::kBreak:
        return Flow::kBreak;
      case NodeType::kContinue:
        return Flow::kContinue;
      case NodeType::kComment:
        return Flow::kNormal;
      case NodeType::kIf:
      case NodeType::kWith:
      case NodeType::kRange:
        return WalkBranch(dot, *node.As<BranchNode>(), nullptr);
      case NodeType::kList:
        return WalkList(dot, *node.As<ListNode>(), nullptr);
      case NodeType::kTemplate:
        WalkTemplate(dot, *node.As<TemplateNode>());
        return Flow::kNormal;
      case NodeType::kText:
        AppendOutput(out_, node.As<TextNode>()->text);
        return Flow::kNormal;
      default:
        At(&node);
        Errorf("unknown node: " + node.String());
    }
  }

  [[gnu::always_inline]] Flow WalkList(const Value& dot, const ListNode& list,
                                       const ListPlan* plan) {
    if (plan != nullptr) return WalkSteps(dot, *plan);
    for (const NodePtr& n : list.nodes) {
      Flow flow = Walk(dot, *n);
      if (flow != Flow::kNormal) return flow;
    }
    return Flow::kNormal;
  }

  [[gnu::noinline]] Flow WalkSteps(const Value& dot, const ListPlan& plan) {
    for (const Step& step : plan.steps) {
      if (step.size != 0) AppendOutput(out_, step.text, step.size);
      Flow flow = Flow::kNormal;
      switch (step.kind) {
        case Step::Kind::kText:
          continue;
        case Step::Kind::kAction:
          if (!RunPlannedAction(dot, *step.action)) WalkAction(dot, *step.node->As<ActionNode>());
          continue;
        case Step::Kind::kBranch:
          flow = WalkBranch(dot, *step.node->As<BranchNode>(), step.branch);
          break;
        case Step::Kind::kNode:
          flow = Walk(dot, *step.node);
          break;
      }
      if (flow != Flow::kNormal) return flow;
    }
    return Flow::kNormal;
  }

  // An action the tree's way: its pipeline evaluated and the value printed unless it
  // declares. A last command that is a function writing its text writes it straight into the
  // output.
  void WalkAction(const Value& dot, const ActionNode& action) {
    const PipeNode& pipe = *action.pipe;
    const Node& last = *pipe.cmds.back()->args[0];
    if (pipe.decl.empty() && last.type == NodeType::kIdentifier &&
        last.As<IdentifierNode>()->append != nullptr) {
      const auto& sink = *last.As<IdentifierNode>();
      At(&pipe);
      Value piped;
      const bool has_piped = pipe.cmds.size() > 1;
      if (has_piped) piped = EvalCommands(dot, pipe, pipe.cmds.size() - 1);
      At(&sink);
      CallAppend(dot, *sink.append, sink, pipe.cmds.back()->args, has_piped ? &piped : nullptr,
                 out_);
      return;
    }
    Value val = EvalPipeline(dot, action.pipe.get());
    if (pipe.decl.empty()) PrintValue(action, val);
  }

  struct DepthGuard {
    State& s;
    explicit DepthGuard(State& state, const Node& node) : s(state) {
      if (++s.depth_ > kMaxExecDepth) {
        s.At(&node);
        s.Errorf("exceeded maximum template depth (" + std::to_string(kMaxExecDepth) + ")");
      }
    }
    ~DepthGuard() { --s.depth_; }
  };

  Flow WalkBranch(const Value& dot, const BranchNode& node, const BranchPlan* plan) {
    if (node.type != NodeType::kRange) return WalkIfOrWith(dot, node, plan);
    WalkRange(dot, node, plan);
    return Flow::kNormal;
  }

  // The truth of an if's condition: read at the plan's path when the path finds it.
  bool IfCondition(const Value& dot, const BranchNode& node, const BranchPlan* plan) {
    if (plan != nullptr && plan->has_condition) {
      if (const Value* value = FindPlanned(dot, plan->condition)) return Truth(*value);
    }
    return Truth(EvalPipeline(dot, node.pipe.get()));
  }

  Flow WalkIfOrWith(const Value& dot, const BranchNode& node, const BranchPlan* plan) {
    DepthGuard guard(*this, node);
    const size_t mark = Mark();
    Flow flow = Flow::kNormal;
    if (node.type == NodeType::kWith) {
      // The body may change variables; dot keeps the value the pipeline had.
      Value val = EvalPipeline(dot, node.pipe.get());
      if (Truth(val)) {
        flow = WalkList(val, *node.list, plan ? plan->list : nullptr);
      } else if (node.else_list) {
        flow = WalkList(dot, *node.else_list, plan ? plan->else_list : nullptr);
      }
    } else if (IfCondition(dot, node, plan)) {
      flow = WalkList(dot, *node.list, plan ? plan->list : nullptr);
    } else if (node.else_list) {
      flow = WalkList(dot, *node.else_list, plan ? plan->else_list : nullptr);
    }
    Pop(mark);
    return flow;
  }

  // One pass of a range body with the loop variables set; false when the body broke out.
  bool OneIteration(const BranchNode& r, const ListPlan* body, size_t mark, const Value& index,
                    const Value& elem) {
    const PipeNode& pipe = *r.pipe;
    if (!pipe.decl.empty()) {
      if (pipe.is_assign) {
        SetVar(pipe.decl[0]->ident[0], pipe.decl.size() > 1 ? index : elem);
      } else {
        SetTopVar(1, elem);
      }
    }
    if (pipe.decl.size() > 1) {
      if (pipe.is_assign) {
        SetVar(pipe.decl[1]->ident[0], elem);
      } else {
        SetTopVar(2, index);
      }
    }
    Flow flow = WalkList(elem, *r.list, body);
    Pop(mark);
    return flow != Flow::kBreak;
  }

  void WalkRange(const Value& dot, const BranchNode& r, const BranchPlan* plan) {
    DepthGuard guard(*this, r);
    At(&r);
    const ListPlan* body = plan ? plan->list : nullptr;
    size_t outer = Mark();
    Value val = Indirect(EvalPipeline(dot, r.pipe.get()));
    size_t mark = Mark();
    bool ran = false;
    switch (val.kind()) {
      case Kind::kList: {
        const List& list = val.AsList();
        for (size_t i = 0; i < list.size(); ++i) {
          ran = true;
          if (!OneIteration(r, body, mark, Value(static_cast<int64_t>(i)), list[i])) break;
        }
        break;
      }
      case Kind::kMap: {
        const Map& map = val.AsMap();
        for (const auto& [key, element] : map) {
          ran = true;
          Value k =
              Value::FromString(std::shared_ptr<const std::string>(val.shared_object(), &key));
          if (!OneIteration(r, body, mark, k, element)) break;
        }
        break;
      }
      case Kind::kInt: {
        if (r.pipe->decl.size() > 1) {
          Errorf("can't use " + val.ToString() + " to iterate over more than one variable");
        }
        for (int64_t i = 0; i < val.AsInt(); ++i) {
          ran = true;
          Value v(i);
          if (!OneIteration(r, body, mark, v, v)) break;
        }
        break;
      }
      case Kind::kNull:
        break;  // nothing to range over is not an error
      default:
        Errorf("range can't iterate over " + val.ToString());
    }
    if (!ran && r.else_list) WalkList(dot, *r.else_list, plan ? plan->else_list : nullptr);
    Pop(outer);
  }

  void WalkTemplate(const Value& dot, const TemplateNode& t) {
    At(&t);
    const Plan::TreePlan planned = plan_ != nullptr ? plan_->Find(t.name) : Plan::TreePlan{};
    const Tree* tree = planned.tree != nullptr ? planned.tree : set_.Lookup(t.name);
    if (tree == nullptr) Errorf("template " + QuoteString(t.name) + " not defined");
    DepthGuard guard(*this, t);
    Value new_dot = EvalPipeline(dot, t.pipe.get());
    // A called template sees only its own data: no variables are inherited.
    std::vector<Variable> saved_vars = std::move(vars_);
    const Tree* saved_tree = tree_;
    vars_.clear();
    vars_.push_back({"$", new_dot});
    tree_ = tree;
    if (tree->root == nullptr) {
      Errorf(QuoteString(tree->name) + " is an incomplete or empty template");
    }
    WalkList(new_dot, *tree->root, planned.root);
    tree_ = saved_tree;
    vars_ = std::move(saved_vars);
  }

  // ---- evaluation ----

  // Where key sits in the map, or map.size(). Small maps are scanned comparing lengths
  // first, which skips most byte comparisons; larger ones are searched by halves.
  static size_t KeyPosition(const Map& map, std::string_view key) {
    const size_t n = map.size();
    if (n <= 8) {
      for (size_t i = 0; i < n; ++i) {
        if (SameName(map.entry(i).first, key)) return i;
      }
      return n;
    }
    return static_cast<size_t>(map.find(key) - map.begin());
  }

  static const Value* FindKey(const Map& map, std::string_view key) {
    const size_t at = KeyPosition(map, key);
    return at < map.size() ? &map.entry(at).second : nullptr;
  }

  // Where the data map has the keys the tree reads from it, found in one pass over both
  // sorted lists and kept in the paths' memos, where lookups try them first.
  void FindDataKeys(const Map& map, const std::vector<DataKey>& keys) {
    size_t at = 0;
    for (const DataKey& key : keys) {
      while (at < map.size() && map.entry(at).first < *key.key)
        ++at;
      if (at == map.size()) return;
      if (at <= UINT32_MAX) memos_[key.memo].position = static_cast<uint32_t>(at);
    }
  }

  // FindKey, trying first the position the memo holds, and keeping where the key was found.
  [[gnu::always_inline]] static const Value* FindKey(const Map& map, std::string_view key,
                                                     Memo& memo) {
    const size_t n = map.size();
    if (memo.position < n && SameName(map.entry(memo.position).first, key)) {
      return &map.entry(memo.position).second;
    }
    const size_t at = KeyPosition(map, key);
    if (at == n) return nullptr;
    if (at <= UINT32_MAX) memo.position = static_cast<uint32_t>(at);
    return &map.entry(at).second;
  }

  // A record pointer stands for the record where its fields or elements are used.
  static Value Indirect(Value v) {
    if (v.is_pointer() && v.record_object() != nullptr) {
      return Value::FromRecordObject(v.record_type(), v.shared_object(), false);
    }
    return v;
  }

  // The value of the pipeline's first `count` commands, each one's value the next one's last
  // argument.
  Value EvalCommands(const Value& dot, const PipeNode& pipe, size_t count) {
    Value value;
    for (size_t i = 0; i < count; ++i) {
      value = EvalCommand(dot, *pipe.cmds[i], i == 0 ? nullptr : &value);
      // A nil that came through an interface is no value at all from here on.
      if (value.IsNull()) value = Value::Missing();
    }
    return value;
  }

  Value EvalPipeline(const Value& dot, const PipeNode* pipe) {
    if (pipe == nullptr) return Value::Missing();
    At(pipe);
    Value value = EvalCommands(dot, *pipe, pipe->cmds.size());
    for (const auto& variable : pipe->decl) {
      if (pipe->is_assign) {
        SetVar(variable->ident[0], value);
      } else {
        Push(variable->ident[0], value);
      }
    }
    return value;
  }

  void NotAFunction(std::span<const NodePtr> args, const Value* final) {
    if (args.size() > 1 || final != nullptr) {
      Errorf("can't give argument to non-function " + args[0]->String());
    }
  }

  Value EvalCommand(const Value& dot, const CommandNode& cmd, const Value* final) {
    const Node& first = *cmd.args[0];
    std::span<const NodePtr> args(cmd.args);
    switch (first.type) {
      case NodeType::kField:
        At(&first);
        return EvalFieldChain(dot, dot, first.As<FieldNode>()->ident, args, final);
      case NodeType::kChain:
        return EvalChainNode(dot, *first.As<ChainNode>(), args, final);
      case NodeType::kIdentifier:
        return EvalFunction(dot, *first.As<IdentifierNode>(), args, final);
      case NodeType::kPipe:
        NotAFunction(args, final);
        return EvalPipeline(dot, first.As<PipeNode>());
      case NodeType::kVariable:
        return EvalVariableNode(dot, *first.As<VariableNode>(), args, final);
      default:
        break;
    }
    At(&first);
    NotAFunction(args, final);
    switch (first.type) {
      case NodeType::kBool:
        return Value(first.As<BoolNode>()->value);
      case NodeType::kDot:
        return dot;
      case NodeType::kNil:
        Errorf("nil is not a command");
      case NodeType::kNumber:
        return IdealConstant(*first.As<NumberNode>());
      case NodeType::kString:
        return Value(first.As<StringNode>()->text);
      default:
        Errorf("can't evaluate command " + QuoteString(first.String()));
    }
  }

  Value IdealConstant(const NumberNode& n) {
    At(&n);
    std::string_view text = n.text;
    bool hex_int = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   text.find_first_of("pP") == std::string_view::npos;
    bool rune_int = !text.empty() && text[0] == '\'';
    if (n.is_float && !hex_int && !rune_int &&
        text.find_first_of(".eEpP") != std::string_view::npos) {
      return Value(n.float64);
    }
    if (n.is_int) return Value(n.int64);
    if (n.is_uint) Errorf(n.text + " overflows int");
    return Value::Missing();
  }

  Value EvalChainNode(const Value& dot, const ChainNode& chain, std::span<const NodePtr> args,
                      const Value* final) {
    At(&chain);
    if (chain.field.empty()) Errorf("internal error: no fields in evalChainNode");
    if (chain.node->type == NodeType::kNil) {
      Errorf("indirection through explicit nil in " + chain.String());
    }
    Value pipe = EvalArg(dot, ParamType::kValue, *chain.node);
    return EvalFieldChain(dot, pipe, chain.field, args, final);
  }

  Value EvalVariableNode(const Value& dot, const VariableNode& variable,
                         std::span<const NodePtr> args, const Value* final) {
    At(&variable);
    const Value& value = VarValue(variable.ident[0]);
    if (variable.ident.size() == 1) {
      NotAFunction(args, final);
      return value;
    }
    return EvalFieldChain(dot, value, std::span<const std::string>(variable.ident).subspan(1), args,
                          final);
  }

  Value EvalFieldChain(const Value& dot, const Value& receiver, std::span<const std::string> ident,
                       std::span<const NodePtr> args, const Value* final) {
    Value scratch[2];
    return EvalFieldChainRef(dot, receiver, ident, args, final, scratch);
  }

  // The field chain's value, borrowed from the data where it lives there and otherwise held
  // in one of the two scratch values.
  const Value& EvalFieldChainRef(const Value& dot, const Value& receiver,
                                 std::span<const std::string> ident, std::span<const NodePtr> args,
                                 const Value* final, Value (&scratch)[2]) {
    size_t n = ident.size();
    const Value* current = &receiver;
    for (size_t i = 0; i + 1 < n; ++i) {
      current = &EvalField(dot, ident[i], {}, nullptr, *current, scratch[i % 2]);
    }
    return EvalField(dot, ident[n - 1], args, final, *current, scratch[(n - 1) % 2]);
  }

  const Value& EvalField(const Value& dot, const std::string& name, std::span<const NodePtr> args,
                         const Value* final, const Value& receiver, Value& scratch) {
    if (receiver.IsMissing()) {
      if (set_.missing_key() == MissingKey::kError) {
        Errorf("nil data; no entry for key " + QuoteString(name));
      }
      return kMissing;
    }
    if (receiver.IsNull()) Errorf("nil pointer evaluating interface {}." + name);
    bool has_args = args.size() > 1 || final != nullptr;
    switch (receiver.kind()) {
      case Kind::kMap: {
        if (has_args) Errorf(name + " is not a method but has arguments");
        const Map& map = receiver.AsMap();
        if (const Value* found = FindKey(map, name)) return *found;
        if (set_.missing_key() == MissingKey::kError) {
          Errorf("map has no entry for key " + QuoteString(name));
        }
        return kMissing;
      }
      case Kind::kRecord: {
        const RecordType* type = receiver.record_type();
        const RecordField* field = type->Find(name);
        if (field != nullptr) {
          if (receiver.record_object() == nullptr) {
            Errorf("nil pointer evaluating " + receiver.TypeName() + "." + name);
          }
          if (has_args) Errorf(name + " has arguments but cannot be invoked as function");
          // The receiver may live in `scratch` itself: read the field before replacing it.
          Value value = field->get(receiver.shared_object());
          scratch = std::move(value);
          return scratch;
        }
        break;
      }
      case Kind::kInstant: {
        InstantMethod method = FindInstantMethod(name);
        if (method != InstantMethod::kNone) {
          Value result = CallMethod(dot, receiver.AsInstant(), method, name, args, final);
          scratch = std::move(result);
          return scratch;
        }
        break;
      }
      default:
        break;
    }
    Errorf("can't evaluate field " + name + " in type " + receiver.TypeName());
  }

  // A method of an instant, with Go's argument checks: Format takes one string.
  Value CallMethod(const Value& dot, const Instant& t, InstantMethod method,
                   const std::string& name, std::span<const NodePtr> all_args, const Value* final) {
    std::span<const NodePtr> args = all_args.empty() ? all_args : all_args.subspan(1);
    size_t want = method == InstantMethod::kFormat ? 1 : 0;
    size_t got = args.size() + (final != nullptr ? 1 : 0);
    if (got != want) {
      Errorf("wrong number of args for " + name + ": want " + std::to_string(want) + " got " +
             std::to_string(got));
    }
    std::string layout;
    if (want == 1) {
      Value arg = args.empty() ? ValidateType(*final, ParamType::kString)
                               : EvalArg(dot, ParamType::kString, *args[0]);
      layout = arg.AsString();
    }
    return CallInstantMethod(t, method, layout);
  }

  Value EvalFunction(const Value& dot, const IdentifierNode& node, std::span<const NodePtr> args,
                     const Value* final) {
    At(&node);
    const Function* fn = node.func;
    const AppendFunction* append = node.append;
    const BuiltinFunc* builtin = node.builtin;
    if (fn == nullptr && append == nullptr && builtin == nullptr) {
      fn = set_.FindFunc(node.ident);
      if (fn == nullptr) append = set_.FindAppendFunc(node.ident);
      if (fn == nullptr && append == nullptr) builtin = FindBuiltin(node.ident);
      if (fn == nullptr && append == nullptr && builtin == nullptr) {
        Errorf(QuoteString(node.ident) + " is not a defined function");
      }
    }
    if (append != nullptr) {
      std::string text;
      CallAppend(dot, *append, node, args, final, text);
      return Value(std::move(text));
    }
    return EvalCall(dot, fn, builtin, node, node.ident, args, final);
  }

  // Calls a function that writes its text at the end of `out`. The usual call, an escaper
  // given the piped value alone, passes that value without a copy.
  void CallAppend(const Value& dot, const AppendFunction& fn, const IdentifierNode& node,
                  std::span<const NodePtr> all_args, const Value* final, std::string& out) {
    if (all_args.size() <= 1 && final != nullptr && !final->IsMissing()) {
      errors::Result<void> done = fn(out, std::span<const Value>(final, 1));
      if (!done) [[unlikely]]
        AppendFailed(node, done.error());
      return;
    }
    CallAppendWithArgs(dot, fn, node, all_args, final, out);
  }

  [[gnu::noinline]] void CallAppendWithArgs(const Value& dot, const AppendFunction& fn,
                                            const IdentifierNode& node,
                                            std::span<const NodePtr> all_args, const Value* final,
                                            std::string& out) {
    std::span<const NodePtr> args = all_args.empty() ? all_args : all_args.subspan(1);
    ArgList argv;
    for (const NodePtr& arg : args)
      argv.Push(EvalArg(dot, ParamType::kAny, *arg));
    if (final != nullptr) argv.Push(ValidateType(*final, ParamType::kAny));
    errors::Result<void> done = fn(out, argv.Span());
    if (!done) AppendFailed(node, done.error());
  }

  [[noreturn, gnu::noinline]] void AppendFailed(const IdentifierNode& node,
                                                const errors::Error& error) {
    At(&node);
    Errorf("error calling " + node.ident + ": " + error.message);
  }

  // The value at a planned path, when it is found without a failure and is not nil;
  // otherwise null, and the tree's way reports or prints it as usual. `in_data_map` says
  // whether the value is an entry of the execution's data map.
  [[gnu::always_inline]] const Value* FindPlanned(const Value& dot, const ValuePath& path,
                                                  bool& in_data_map) {
    in_data_map = false;
    const Value* value = &dot;
    if (path.variable != nullptr) {
      // The slot the template's scopes give, when the variable there is that declaration's.
      const size_t slot = path.slot;
      if (slot < vars_.size() && (slot == 0 || vars_[slot].name.data() == path.declared->data())) {
        value = &vars_[slot].value;
      } else {
        value = FindVar(*path.variable);
        if (value == nullptr) return nullptr;
      }
    }
    const size_t count = path.field_count;
    if (count != 0) {
      for (size_t i = 0; i + 1 < count; ++i) {
        if (value->kind() != Kind::kMap) return nullptr;
        value = FindKey(value->AsMap(), path.fields[i]);
        if (value == nullptr) return nullptr;
      }
      if (value->kind() != Kind::kMap) return nullptr;
      const Map& map = value->AsMap();
      in_data_map = &map == root_map_;
      value = FindKey(map, path.fields[count - 1], memos_[path.memo]);
      if (value == nullptr) return nullptr;
    }
    return value->IsNull() ? nullptr : value;
  }

  [[gnu::always_inline]] const Value* FindPlanned(const Value& dot, const ValuePath& path) {
    bool in_data_map;
    return FindPlanned(dot, path, in_data_map);
  }

  // A planned action: the sink writes the value found at its path. Anything unusual (a
  // missing variable, key or field, a record, a nil) is left to the tree's way; nothing has
  // been written by then.
  [[gnu::always_inline]] bool RunPlannedAction(const Value& dot, const ActionPlan& plan) {
    bool in_data_map;
    const Value* value = FindPlanned(dot, plan.value, in_data_map);
    if (value == nullptr) return false;
    if (plan.writer) {
      if (in_data_map) {
        WriteDataEntry(plan, *value);
      } else {
        plan.writer(out_, *value);
      }
      return true;
    }
    At(plan.sink_node);
    errors::Result<void> done = (*plan.sink)(out_, std::span<const Value>(value, 1));
    if (!done) [[unlikely]]
      AppendFailed(*plan.sink_node, done.error());
    return true;
  }

  // An entry of the data map written by a writer: the same action writing the same entry
  // again (`{{$.Ref}}` in every row) writes the same text, since entries of the data map do
  // not change during an execution and writers depend on the value alone, so it is copied
  // from where the output has it.
  [[gnu::always_inline]] void WriteDataEntry(const ActionPlan& plan, const Value& value) {
    const Memo& memo = memos_[plan.value.memo];
    if (memo.written == &value) {
      AppendOutput(out_, out_.data() + memo.offset, memo.length);
      return;
    }
    WriteDataEntryFirst(plan, value);
  }
  [[gnu::noinline]] void WriteDataEntryFirst(const ActionPlan& plan, const Value& value) {
    const size_t start = out_.size();
    plan.writer(out_, value);
    Memo& memo = memos_[plan.value.memo];
    memo.written = &value;
    memo.offset = start;
    memo.length = out_.size() - start;
  }
  // Go's evalCall: checks the argument count, evaluates the arguments and calls. Exactly one
  // of fn and builtin is set.
  Value EvalCall(const Value& dot, const Function* fn, const BuiltinFunc* builtin, const Node& node,
                 const std::string& name, std::span<const NodePtr> all_args, const Value* final) {
    std::span<const NodePtr> args = all_args.empty() ? all_args : all_args.subspan(1);
    const size_t fixed = fn ? 0 : static_cast<size_t>(builtin->fixed);
    const bool variadic = fn ? true : builtin->variadic;
    size_t num_in = args.size() + (final != nullptr ? 1 : 0);
    if (variadic) {
      if (num_in < fixed) {
        Errorf("wrong number of args for " + name + ": want at least " + std::to_string(fixed) +
               " got " + std::to_string(args.size()));
      }
    } else if (num_in != fixed) {
      Errorf("wrong number of args for " + name + ": want " + std::to_string(fixed) + " got " +
             std::to_string(num_in));
    }

    const BuiltinFunc::Form form = fn ? BuiltinFunc::Form::kPlain : builtin->form;
    if (form == BuiltinFunc::Form::kAnd || form == BuiltinFunc::Form::kOr) {
      bool is_or = form == BuiltinFunc::Form::kOr;
      Value v;
      for (const NodePtr& arg : args) {
        v = EvalArg(dot, ParamType::kValue, *arg);
        if (Truth(v) == is_or) return v;
      }
      if (final != nullptr) v = *final;
      return v;
    }

    auto param = [&](size_t i) { return fn ? ParamType::kAny : builtin->Param(i); };
    ArgList argv;
    for (size_t i = 0; i < args.size(); ++i) {
      argv.Push(EvalArg(dot, param(i), *args[i]));
    }
    if (final != nullptr) argv.Push(ValidateType(*final, param(num_in - 1)));

    if (form == BuiltinFunc::Form::kCall) {
      std::string callee = !args.empty() ? args[0]->String() : final ? final->ToString() : "";
      return CallValue(node, callee, argv.Span());
    }

    errors::Result<Value> result = fn ? (*fn)(argv.Span()) : builtin->call(argv.Span());
    if (!result) {
      At(&node);
      Errorf("error calling " + name + ": " + result.error().message);
    }
    return std::move(*result);
  }

  Value CallValue(const Node& node, const std::string& callee, std::span<const Value> argv) {
    const Value& target = argv[0];
    std::string failure;
    if (target.IsNull()) {
      failure = "call of nil";
    } else if (target.kind() != Kind::kFunc) {
      failure = "non-function " + callee + " of type " + target.TypeName();
    } else {
      ArgList rest;
      for (const Value& a : argv.subspan(1))
        rest.Push(a.IsMissing() ? Value() : a);
      errors::Result<Value> result = target.AsFunction()(rest.Span());
      if (result) return std::move(*result);
      failure = result.error().message;
    }
    At(&node);
    Errorf("error calling call: " + failure);
  }

  Value ValidateType(const Value& value, ParamType type) {
    switch (type) {
      case ParamType::kValue:
        return value;
      case ParamType::kAny:
        return value.IsMissing() ? Value() : value;
      case ParamType::kString:
        if (value.IsMissing()) Errorf("invalid value; expected string");
        if (value.kind() != Kind::kString) {
          Errorf("wrong type for value; expected string; got " +
                 (value.IsNull() ? std::string("<nil>") : value.TypeName()));
        }
        return value;
    }
    return value;
  }

  Value EvalArg(const Value& dot, ParamType type, const Node& n) {
    At(&n);
    switch (n.type) {
      case NodeType::kDot:
        return ValidateType(dot, type);
      case NodeType::kNil:
        if (type == ParamType::kString) Errorf("cannot assign nil to string");
        return type == ParamType::kValue ? Value::Missing() : Value();
      case NodeType::kField:
        return ValidateType(EvalFieldChain(dot, dot, n.As<FieldNode>()->ident, {}, nullptr), type);
      case NodeType::kVariable:
        return ValidateType(EvalVariableNode(dot, *n.As<VariableNode>(), {}, nullptr), type);
      case NodeType::kPipe:
        return ValidateType(EvalPipeline(dot, n.As<PipeNode>()), type);
      case NodeType::kIdentifier:
        return ValidateType(EvalFunction(dot, *n.As<IdentifierNode>(), {}, nullptr), type);
      case NodeType::kChain:
        return ValidateType(EvalChainNode(dot, *n.As<ChainNode>(), {}, nullptr), type);
      default:
        break;
    }
    if (type == ParamType::kString) {
      if (n.type == NodeType::kString) return Value(n.As<StringNode>()->text);
      Errorf("expected string; found " + n.String());
    }
    switch (n.type) {
      case NodeType::kBool:
        return Value(n.As<BoolNode>()->value);
      case NodeType::kNumber:
        return IdealConstant(*n.As<NumberNode>());
      case NodeType::kString:
        return Value(n.As<StringNode>()->text);
      default:
        Errorf("can't handle " + n.String() + " for arg of type interface {}");
    }
  }

  void PrintValue(const Node& node, const Value& v) {
    At(&node);
    switch (v.kind()) {
      case Kind::kNull:
        if (set_.missing_key() != MissingKey::kEmpty) out_ += "<no value>";
        return;
      case Kind::kFunc:
        Errorf("can't print " + node.String() + " of type " + v.TypeName());
      case Kind::kRecord:
        if (v.is_pointer() && v.record_object() != nullptr) {
          Value::FromRecordObject(v.record_type(), v.shared_object(), false).AppendTo(out_);
          return;
        }
        v.AppendTo(out_);
        return;
      default:
        v.AppendTo(out_);
        return;
    }
  }

  const Set& set_;
  const Plan* plan_;  // null: the tree's way everywhere
  const Map* root_map_ = nullptr;
  std::vector<Memo> memos_;  // one per planned path (ValuePath::memo)
  const Tree* tree_;
  std::string& out_;
  std::vector<Variable> vars_;
  const Node* node_ = nullptr;
  int depth_ = 0;
};

}  // namespace

errors::Result<void> Set::Execute(std::string& out, const Value& data, const Plan* plan) const {
  return ExecuteTemplate(out, name_, data, plan);
}

errors::Result<void> Set::ExecuteTemplate(std::string& out, std::string_view name,
                                          const Value& data, const Plan* plan) const {
  if (plan != nullptr && plan->version() != version_) plan = nullptr;  // built before a change
  const Tree* tree = Lookup(name);
  if (tree == nullptr) {
    if (name == name_) {
      return errors::Fail("template: " + name_ + ": " + QuoteString(name_) +
                          " is an incomplete or empty template");
    }
    return errors::Fail("template: no template " + QuoteString(name) +
                        " associated with template " + QuoteString(name_));
  }
  try {
    // Pages come out larger than their source: room for twice the text saves most of the
    // buffer's regrowth.
    if (tree->text) out.reserve(out.size() + std::min<size_t>(2 * tree->text->size(), 1 << 20));
    State state(*this, plan, tree, out);
    state.Run(data.IsNull() ? Value::Missing() : data,
              plan != nullptr ? plan->Find(name) : Plan::TreePlan{});
  } catch (const ExecFailure& failure) {
    return errors::Fail(failure.message);
  } catch (const std::exception& e) {
    // A function of the caller that threw: failures leave this package as values only.
    return errors::Fail("template: " + std::string(name) + ": " + e.what());
  }
  return {};
}

}  // namespace tmpl
