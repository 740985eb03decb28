#include "pkg/gen/scripts.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/print.hpp"

namespace gen {
namespace {

using domquery::NodePtr;
using domquery::Placed;
using domquery::TokType;

std::string spaces(std::size_t count) {
  return std::string(count, ' ');
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// The watch that calls unload (when the script defined one) as soon as no element of the
// component is left on the page; the classic wrapper leaves its function early without one.
std::string classicWatch(const std::string& className) {
  return "\n\t\t\t\tif(typeof unload == \"undefined\")\n\t" + spaces(16) + "return\n\n\t" +
         spaces(12) + "const watchInt = setInterval(() => {\n\t" + spaces(20) +
         "let watch = document.querySelector(\"." + className + "\");\n\t" + spaces(20) +
         "if (!watch) {\n\t" + spaces(24) + "unload();\n\t" + spaces(24) +
         "clearInterval(watchInt);\n\t" + spaces(20) + "}\n\t" + spaces(12) + "},100);\n\t" +
         spaces(8) + "}\n\t\t}\n\t\t\t";
}

// Defines window.<name> once, as the script followed by the watch, and calls it.
std::string classicFileText(const std::string& name, const std::string& className,
                            const std::string& script) {
  return "if (typeof " + name + " === 'undefined') {" + "window." + name + " = () => {" + script +
         classicWatch(className) + name + "()\n\t\t";
}

// A module stays a module: its static imports and exports are only valid at its top level,
// and the browser runs it once per page however often it is loaded. The watch follows its
// body, in a block of its own so its names cannot meet the module's.
std::string moduleFileText(const std::string& className, const std::string& script) {
  return script + "\n\t\t\t\tif(typeof unload != \"undefined\") {\n\t" + spaces(12) +
         "const watchInt = setInterval(() => {\n\t" + spaces(20) +
         "let watch = document.querySelector(\"." + className + "\");\n\t" + spaces(20) +
         "if (!watch) {\n\t" + spaces(24) + "unload();\n\t" + spaces(24) +
         "clearInterval(watchInt);\n\t" + spaces(20) + "}\n\t" + spaces(12) +
         "},100);\n\t\t\t\t}\n";
}

std::string loaderTag(const std::string& file, bool isModule) {
  std::string open = isModule ? "<script type=\"module\" defer src=\"/" : "<script defer src=\"/";
  return open + file + "\"></script>";
}

// What a browser does with a script element, by its type (or, without one, its language):
// runs it as a classic script, runs it as a module, or keeps it as data (an import map, JSON,
// a client-side template), which must stay where it is.
enum class ScriptKind { Classic, Module, Data };

ScriptKind scriptKind(const domquery::Node& script) {
  std::string type;
  if (script.HasAttribute("type")) {
    type = script.GetAttribute("type");
  } else if (!script.GetAttribute("language").empty()) {
    type = "text/" + script.GetAttribute("language");
  }
  type = lowerCase(trimAsciiSpace(type));
  if (type.empty()) return ScriptKind::Classic;
  if (type == "module") return ScriptKind::Module;
  static constexpr std::array<std::string_view, 16> kJavaScriptTypes = {"application/ecmascript",
                                                                        "application/javascript",
                                                                        "application/x-ecmascript",
                                                                        "application/x-javascript",
                                                                        "text/ecmascript",
                                                                        "text/javascript",
                                                                        "text/javascript1.0",
                                                                        "text/javascript1.1",
                                                                        "text/javascript1.2",
                                                                        "text/javascript1.3",
                                                                        "text/javascript1.4",
                                                                        "text/javascript1.5",
                                                                        "text/jscript",
                                                                        "text/livescript",
                                                                        "text/x-ecmascript",
                                                                        "text/x-javascript"};
  for (std::string_view js : kJavaScriptTypes) {
    if (type == js) return ScriptKind::Classic;
  }
  return ScriptKind::Data;
}

// Where a node stands in document order: inside a template (inert content), an svg or a math
// element (foreign content), where neither a moved script nor its loader belongs. Counted by
// start and end tags in page order, which unbalanced markup cannot skew.
class Surroundings {
 public:
  void pass(const Placed& placed) {
    if (placed.type != TokType::Open && placed.type != TokType::Close) return;
    const std::string name = placed.node->TagName();
    const bool closing = placed.type == TokType::Close;
    const std::string bare = lowerCase(closing ? std::string_view(name).substr(1) : name);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (bare != kNames[i]) continue;
      if (!closing) {
        ++depth_[i];
      } else if (depth_[i] > 0) {
        --depth_[i];
      }
    }
  }
  bool apart() const {
    return std::any_of(depth_.begin(), depth_.end(), [](int d) { return d > 0; });
  }

 private:
  static constexpr std::array<std::string_view, 3> kNames = {"template", "svg", "math"};
  std::array<int, 3> depth_{};
};

bool isElement(const Placed& placed) {
  return placed.type == TokType::Open || placed.type == TokType::SelfClosing;
}

bool isBlank(std::string_view text) {
  return trimAsciiSpace(text).empty();
}

// Whether a script element leaves the page for a generated file: a classic script or module
// with code of its own, outside templates and foreign content, not marked inline and not
// loaded from a src. An empty script is a placeholder that page code fills or finds.
bool movesOut(const domquery::Node& script) {
  if (!script.GetAttribute("inline").empty() || !script.GetAttribute("src").empty()) return false;
  if (scriptKind(script) == ScriptKind::Data) return false;
  return !isBlank(script.InnerHTML());
}

// Elements whose content is text to the browser: a loader put there would be text too.
bool holdsText(const domquery::Node& element) {
  static constexpr std::array<std::string_view, 9> kTextHolders = {
      "script", "style", "textarea", "title", "iframe", "noscript", "xmp", "noembed", "noframes"};
  const std::string name = lowerCase(element.TagName());
  return std::find(kTextHolders.begin(), kTextHolders.end(), name) != kTextHolders.end();
}

bool hasClass(const domquery::Node& element, const std::string& className) {
  const std::vector<std::string> classes = element.ClassList();
  return std::find(classes.begin(), classes.end(), className) != classes.end();
}

struct Plan {
  std::vector<NodePtr> moving;  // in document order
  NodePtr host;                 // the first classed element a loader can run in, or none
};

Plan planScripts(const std::vector<Placed>& order, const std::string& className) {
  Plan plan;
  Surroundings where;
  for (const Placed& placed : order) {
    where.pass(placed);
    if (!isElement(placed) || where.apart()) continue;
    const domquery::Node& element = *placed.node;
    if (element.TagName() == "script") {
      if (movesOut(element)) plan.moving.push_back(placed.node);
    } else if (!plan.host && hasClass(element, className) && !holdsText(element)) {
      plan.host = placed.node;
    }
  }
  return plan;
}

}  // namespace

std::string ProcessJs(const std::string& htmlStr, const std::string& className) {
  NodePtr root = domquery::LoadHTML(htmlStr);
  const Plan plan = planScripts(domquery::DocumentOrder(*root), className);
  std::string tags;
  int moved = 0;
  for (const NodePtr& script : plan.moving) {
    const std::string name = className + std::to_string(moved);
    const std::string file = "app/pub/gen/" + name + ".gen.js";
    const bool isModule = scriptKind(*script) == ScriptKind::Module;
    const std::string code = script->InnerHTML();
    auto written = WriteFile(
        file, isModule ? moduleFileText(className, code) : classicFileText(name, className, code));
    if (!written) PrintLine(written.error().message);
    tags += loaderTag(file, isModule);
    script->Remove();
    ++moved;
  }
  if (tags.empty()) return root->InnerHTML();
  // A template without a classed element (only text and excluded elements, such as a
  // partial that is a bare script) still loads its scripts: from the start of the fragment.
  const NodePtr host = plan.host ? plan.host : root;
  host->SetInnerHTML(tags + host->InnerHTML());
  return root->InnerHTML();
}

void WarnActionsInMovedScripts(const std::string& path, const std::string& page) {
  const NodePtr root = domquery::LoadHTML(page);
  const std::vector<Placed> order = domquery::DocumentOrder(*root);
  Surroundings where;
  std::size_t line = 1;
  std::size_t counted = 0;  // the offset up to which line ends were counted
  for (std::size_t i = 0; i < order.size(); ++i) {
    where.pass(order[i]);
    const domquery::Node& script = *order[i].node;
    if (!isElement(order[i]) || where.apart() || script.TagName() != "script") continue;
    if (!movesOut(script)) continue;
    const std::size_t action = script.InnerHTML().find("{{");
    if (action == std::string::npos || i + 1 == order.size()) continue;
    const std::size_t at = order[i + 1].offset + action;  // the content follows its start tag
    line +=
        static_cast<std::size_t>(std::count(page.begin() + static_cast<std::ptrdiff_t>(counted),
                                            page.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted = at;
    PrintLine("warning: " + path + ":" + std::to_string(line) +
              ": a moved script holds a template action, which is not executed in its "
              "generated file; mark the script inline to keep it in the page");
  }
}

}  // namespace gen
