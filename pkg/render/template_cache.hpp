#pragma once

#include <map>
#include <memory>
#include <string>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/html/template.hpp"
#include "pkg/tmpl/template.hpp"

namespace render {

// Parsed and escaped templates by path and function names, reused while the file keeps its
// identity, modification time and size, so a regenerated template is picked up by the next
// call. The functions a cached template calls are bound anew for every execution: the
// template holds trampolines that call the functions of the current rendering on this thread.
class TemplateCache {
 public:
  // The template named name parsed from path with functions of these names, from the cache
  // when the file is unchanged. A file that cannot be read fails as parsing it would.
  static errors::Result<std::shared_ptr<const tmpl::html::Template>> Get(
      const std::string& name, const std::string& path, const tmpl::FuncMap& funcs);

  // Executes page with funcs bound to its function names.
  static errors::Result<std::string> Execute(const tmpl::html::Template& page,
                                             const tmpl::FuncMap& funcs,
                                             const std::map<std::string, tmpl::Value>& data);

  // Off when the environment variable VORN_TEMPLATE_CACHE is "off" or "0" at start.
  static bool Enabled();
};

}  // namespace render
