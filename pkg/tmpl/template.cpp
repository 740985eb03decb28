#include "pkg/tmpl/template.hpp"

#include <atomic>

#include "pkg/tmpl/funcs.hpp"

namespace tmpl {

namespace {

// Every change to any set takes a new number, so that a plan is matched to the state of the one
// set it was built from.
uint64_t NextVersion() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Set::Set(std::string name) : name_(std::move(name)), version_(NextVersion()) {}

void Set::Touch() {
  version_ = NextVersion();
}

Set& Set::Funcs(const FuncMap& funcs) {
  Touch();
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
  Touch();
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
  Touch();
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

const Tree* Set::Lookup(std::string_view name) const {
  auto it = trees_.find(name);
  return it == trees_.end() ? nullptr : it->second.get();
}

Tree* Set::LookupMutable(std::string_view name) {
  Touch();
  auto it = trees_.find(name);
  return it == trees_.end() ? nullptr : it->second.get();
}

void Set::AddTree(std::unique_ptr<Tree> tree) {
  Touch();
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
