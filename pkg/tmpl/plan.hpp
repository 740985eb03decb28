#pragma once

// An execution plan: shortcuts through the trees of a Set, built once the trees are final and
// kept beside them, so that the trees stay syntax only.
//
//   auto plan = tmpl::Plan::Build(set);       // after the last change to the set
//   set.Execute(out, data, plan.get());       // the same bytes as without the plan
//
// A plan takes apart the shapes the executor meets most: `{{PATH | sink}}` where PATH is dot,
// a variable or a field chain of either and `sink` a function that writes its text into the
// output, `{{if PATH}}`, and every list as an array of steps with its text merged in. The
// executor follows a plan where it has one and walks the tree everywhere else; anything a
// shortcut cannot decide alone (a missing key, a nil, a record) goes the tree's way, so the
// output and the messages are the same with or without a plan.
//
// A plan points into the set's trees and function table. It is valid while the set is
// unchanged; Set::Execute ignores a plan built before the set's last change. A plan is read
// only during execution, so many threads may execute with one plan at once; what an execution
// learns on the way (where a field sat in the last row) it keeps in its own state.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/tmpl/node.hpp"
#include "pkg/tmpl/value.hpp"

namespace tmpl {

class Set;

// A value read without a pipeline walk: dot, a variable, or a field chain of either. Pointers
// point into the node the path was read from.
struct ValuePath {
  static constexpr uint16_t kNoSlot = 0xFFFF;
  const std::string* variable = nullptr;  // "$x", or null for dot
  // Where the variable sits among an execution's variables, as the template's scopes say:
  // 0 for `$`, otherwise the slot of the declaration `declared` (checked at execution).
  uint16_t slot = kNoSlot;
  const std::string* declared = nullptr;
  const std::string* fields = nullptr;  // the fields read, field_count of them
  uint8_t field_count = 0;
  // Which of an execution's position memos this path's last field uses (Plan::memo_count).
  uint32_t memo = 0;
};

// `{{PATH | sink}}`: the value at the path, written by the sink (its fast form when it has
// one). Pointers point into the action's pipeline and the set's function table.
struct ActionPlan {
  const AppendFunction* sink = nullptr;
  ValueWriter writer;
  const IdentifierNode* sink_node = nullptr;
  ValuePath value;
};

struct ListPlan;

// An if, with or range: the plans of its lists, and for an `{{if PATH}}` its condition.
struct BranchPlan {
  bool has_condition = false;
  ValuePath condition;
  const ListPlan* list = nullptr;
  const ListPlan* else_list = nullptr;  // null when the node has none
};

// One element of a planned list: its text (a text step's own, or the text before the node),
// then the node, by its plan where it has one.
struct Step {
  enum class Kind : uint8_t { kText, kAction, kBranch, kNode };
  Kind kind = Kind::kNode;
  uint32_t size = 0;
  const char* text = nullptr;
  const Node* node = nullptr;  // null for kText
  union {
    const ActionPlan* action;  // kAction
    const BranchPlan* branch;  // kBranch
    const void* none = nullptr;
  };
};

struct ListPlan {
  std::vector<Step> steps;
};

// A key of the data map that a tree's paths read first (`{{.Title}}` at the top of the tree,
// `{{$.Ref}}` anywhere), and the memo of the path that reads it.
struct DataKey {
  const std::string* key;
  uint32_t memo;
};

class Plan {
 public:
  // Plans every tree of the set.
  static std::unique_ptr<const Plan> Build(const Set& set);

  // The plan of the tree of that name and the tree, or nulls.
  struct TreePlan {
    const Tree* tree = nullptr;
    const ListPlan* root = nullptr;
    // The keys of the data map the tree reads as single fields, in key order, so that an
    // execution of the tree finds all their places in one pass over the data map.
    const std::vector<DataKey>* data_keys = nullptr;
  };
  TreePlan Find(std::string_view name) const;

  // The Set::version() the plan was built from.
  uint64_t version() const { return version_; }
  // How many position memos an execution keeps (see ValuePath::memo).
  uint32_t memo_count() const { return memo_count_; }

 private:
  class Builder;

  uint64_t version_ = 0;
  uint32_t memo_count_ = 0;
  std::map<std::string, TreePlan, std::less<>> trees_;
  // Stable storage for what steps point to.
  std::deque<ListPlan> lists_;
  std::deque<BranchPlan> branches_;
  std::deque<ActionPlan> actions_;
  std::deque<std::vector<DataKey>> data_keys_;
};

}  // namespace tmpl
