#pragma once

// HTML templates: the action language with contextual escaping. A template is parsed and
// escaped once; afterwards it is immutable and may be executed from many threads at once.
//
//   auto page = tmpl::html::Template::ParseFile("index.gen.tpl", path, {{"HasRole", f}});
//   if (!page) return page.error().message;
//   auto text = page->Execute({{"Title", tmpl::Value("<Vorn>")}});   // "&lt;Vorn&gt;"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/plan.hpp"
#include "pkg/tmpl/template.hpp"
#include "pkg/tmpl/value.hpp"

namespace tmpl::html {

class Template {
 public:
  // Parses `text` as the template `name` with the functions attached first (so the text
  // can call them), then escapes it. Parse failures read `template: NAME:LINE: ...`,
  // escaping failures `html/template:NAME:LINE:COL: ...`.
  static errors::Result<Template> Parse(std::string name, std::string_view text,
                                        const FuncMap& funcs = {});
  // Reads the file at `path` whole and parses it as above. A file that cannot be read
  // fails with the system's message naming the path ("open x.tpl: no such file or
  // directory").
  static errors::Result<Template> ParseFile(std::string name, const std::string& path,
                                            const FuncMap& funcs = {});

  const std::string& name() const { return set_->name(); }

  // Executes with `data` as dot into a new string. On failure nothing of the output is
  // returned, only the message (`template: NAME:LINE:COL: executing ...`).
  errors::Result<std::string> Execute(const Value& data) const;
  errors::Result<std::string> Execute(const std::map<std::string, Value>& data) const;
  // Appends to `out`; on failure `out` holds partial output that the caller drops.
  errors::Result<void> ExecuteTo(std::string& out, const Value& data) const;

 private:
  explicit Template(std::unique_ptr<Set> set)
      : set_(std::move(set)),
        plan_(Plan::Build(*set_)),
        size_hint_(std::make_shared<std::atomic<size_t>>(0)) {}
  std::shared_ptr<const Set> set_;
  std::shared_ptr<const Plan> plan_;  // built from the escaped set, which never changes again
  // The size of the latest output, so that the next one is allocated once.
  std::shared_ptr<std::atomic<size_t>> size_hint_;
};

}  // namespace tmpl::html
