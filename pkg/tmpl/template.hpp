#pragma once

// A set of named templates sharing one function table, parsed from template text and
// executed into a string buffer.
//
//   tmpl::Set set("index.gen.tpl");
//   set.Funcs({{"upper", Upper}});                 // before Parse: unknown names fail it
//   if (auto ok = set.Parse(text); !ok) return ok.error();
//   std::string out;
//   auto done = set.Execute(out, tmpl::Value(data));  // on failure, drop `out`
//
// Parse adds the main template (the set's name) and every {{define}}/{{block}} to the set.
// A parsed set is read-only during execution, so many threads may execute it at once.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/node.hpp"
#include "pkg/tmpl/plan.hpp"
#include "pkg/tmpl/value.hpp"

namespace tmpl {

using FuncMap = std::map<std::string, Function>;
using AppendFuncMap = std::map<std::string, AppendFunction>;

// What reading an absent map key yields.
enum class MissingKey {
  kDefault,  // prints as "<no value>", is false and passes on as nil (Go's default)
  kZero,     // the map element type's zero value: for these maps, nil (prints "<no value>")
  kError,    // stops execution with "map has no entry for key"
  kEmpty,    // like kDefault but prints as empty text (what the HTML layer shows)
};

class Set {
 public:
  explicit Set(std::string name);
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;
  Set(Set&&) = default;
  Set& operator=(Set&&) = default;

  const std::string& name() const { return name_; }

  // Adds functions templates may call; an entry replaces an earlier one or a builtin of the
  // same name. Attach them before Parse.
  Set& Funcs(const FuncMap& funcs);
  // Adds functions that write their text into the output (see AppendFunction); a name here
  // and in Funcs is the Funcs one.
  Set& AppendFuncs(const AppendFuncMap& funcs);
  // Gives the append function `name` its fast form for the usual call (see ValueWriter).
  // Replacing the function drops the writer.
  Set& AddValueWriter(std::string_view name, ValueWriter writer);
  Set& Option(MissingKey missing) {
    missing_ = missing;
    return *this;
  }
  MissingKey missing_key() const { return missing_; }

  // Parses text as the body of the template `name()`, adding its definitions. Messages read
  // `template: NAME:LINE: what went wrong`.
  errors::Result<void> Parse(std::string_view text);

  const Tree* Lookup(std::string_view name) const;
  Tree* LookupMutable(std::string_view name);
  // Adds a template, replacing one of the same name.
  void AddTree(std::unique_ptr<Tree> tree);
  std::vector<std::string> Names() const;

  // A number that changes with every change to the set (Parse, AddTree, LookupMutable, the
  // functions), so that a Plan can tell whether it was built from the set as it is.
  uint64_t version() const { return version_; }

  // The set's function of that name, or nullptr.
  const Function* FindFunc(std::string_view name) const;
  const AppendFunction* FindAppendFunc(std::string_view name) const;
  ValueWriter FindValueWriter(std::string_view name) const;
  // An identifier node for a function of the set or a builtin, resolved now; nullptr when
  // the name is neither.
  std::unique_ptr<IdentifierNode> NewIdentifier(std::string name, Pos pos) const;

  // Executes the template `name()` (or the named one) with data as dot, appending to out.
  // Messages read `template: NAME:LINE:COL: executing "NAME" at <.x>: what went wrong`.
  // A plan built from the set as it is now (see Plan) gives the same output sooner; one built
  // before the set's last change is not used.
  errors::Result<void> Execute(std::string& out, const Value& data,
                               const Plan* plan = nullptr) const;
  errors::Result<void> ExecuteTemplate(std::string& out, std::string_view name, const Value& data,
                                       const Plan* plan = nullptr) const;

 private:
  void Touch();  // the set changed: a new version

  std::string name_;
  MissingKey missing_ = MissingKey::kDefault;
  uint64_t version_;
  std::map<std::string, std::unique_ptr<Tree>, std::less<>> trees_;
  std::map<std::string, Function, std::less<>> funcs_;
  struct AppendEntry {
    AppendFunction fn;
    ValueWriter writer;  // fn's fast form, when it has one
  };
  std::map<std::string, AppendEntry, std::less<>> append_funcs_;
};

}  // namespace tmpl
