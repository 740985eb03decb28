#include "pkg/gen/scripts.hpp"

#include "pkg/gen/domquery/htmlquery.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/print.hpp"

namespace gen {
namespace {

std::string spaces(std::size_t count) {
  return std::string(count, ' ');
}

// Defines window.<name> once, as the script followed by a watch that calls unload (when the
// script defined one) as soon as no element of the component is left, and calls it.
std::string scriptFileText(const std::string& name, const std::string& className,
                           const std::string& script) {
  std::string text;
  text += "if (typeof " + name + " === 'undefined') {";
  text += "window." + name + " = () => {";
  text += script;
  text += "\n\t\t\t\tif(typeof unload == \"undefined\")\n\t" + spaces(16) + "return\n\n\t" +
          spaces(12) + "const watchInt = setInterval(() => {\n\t" + spaces(20) +
          "let watch = document.querySelector(\".";
  text += className;
  text += "\");\n\t" + spaces(20) + "if (!watch) {\n\t" + spaces(24) + "unload();\n\t" +
          spaces(24) + "clearInterval(watchInt);\n\t" + spaces(20) + "}\n\t" + spaces(12) +
          "},100);\n\t" + spaces(8) + "}\n\t\t}\n\t\t\t";
  text += name;
  text += "()\n\t\t";
  return text;
}

std::string loaderTag(const std::string& file, bool isModule) {
  std::string open = isModule ? "<script type=\"module\" defer src=\"/" : "<script defer src=\"/";
  return open + file + "\"></script>";
}

bool staysInPlace(domquery::Node& script) {
  return !script.GetAttribute("inline").empty() || !script.GetAttribute("src").empty();
}

}  // namespace

std::string ProcessJs(const std::string& htmlStr, const std::string& className) {
  domquery::NodePtr root = domquery::LoadHTML(htmlStr);
  std::string tags;
  int moved = 0;
  for (const domquery::NodePtr& script : root->QuerySelectorAll("script")) {
    if (staysInPlace(*script)) continue;
    std::string name = className + std::to_string(moved);
    std::string file = "app/pub/gen/" + name + ".gen.js";
    auto written = WriteFile(file, scriptFileText(name, className, script->InnerHTML()));
    if (!written) PrintLine(written.error().message);
    tags += loaderTag(file, script->GetAttribute("type") == "module");
    script->Remove();
    ++moved;
  }
  domquery::NodePtr first = root->QuerySelector("." + className);
  // A template without a classed element (only text and excluded elements, such as a
  // partial that is a bare script) still loads its scripts: from the start of the fragment.
  if (first->TagName().empty()) first = root;
  first->SetInnerHTML(tags + first->InnerHTML());
  return root->InnerHTML();
}

}  // namespace gen
