// Parses, escapes and executes arbitrary template text against data of every kind. Any
// input may fail with a message; none may crash, leak or trip a sanitizer. The escaped set is
// also executed without and with a tmpl::Plan: both must give the same bytes or the
// same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/tmpl/escape/escape.hpp"
#include "pkg/tmpl/escape/escapers.hpp"
#include "pkg/tmpl/html/template.hpp"
#include "pkg/tmpl/plan.hpp"

namespace {

const tmpl::Value& Data() {
  using tmpl::Value;
  static const Value data = Value(tmpl::Map{
      {"S", Value("<script>alert('x')</script> & \"q\" `t` ${x}")},
      {"U", Value("javascript:alert(1)")},
      {"N", Value(42)},
      {"F", Value(-1.5e300)},
      {"B", Value(true)},
      {"Z", Value()},
      {"L", Value(tmpl::List{Value("a"), Value(1), Value(tmpl::List{})})},
      {"M", Value(tmpl::Map{{"k", Value("v")}, {"n", Value()}})},
      {"H", Value::HTML("<b onclick=x>&amp;</b>")},
      {"J", Value::JS("a</script>")},
      {"JS", Value::JSStr("\\u0022")},
      {"C", Value::CSS("color:red")},
      {"R", Value::URL("javascript:ok()")},
      {"SS", Value::Srcset("/a 1x")},
      {"A", Value::HTMLAttr("x=\"y\"")},
      // More than eight keys, so that the data map is searched by halves, and the usual row
      // data: short decimals, numbers and names in maps of a list.
      {"P", Value(9.95)},
      {"E", Value(1e21)},
      {"Q", Value("a b&c+d/%zz?")},
      {"Rows", Value(tmpl::List{Value(tmpl::Map{{"ID", Value(1)},
                                                {"Name", Value("<i>")},
                                                {"Price", Value(0.25)},
                                                {"On", Value(true)}}),
                                Value(tmpl::Map{{"ID", Value(2)}, {"Price", Value(-3.5)}}),
                                Value(tmpl::Map{{"Name", Value("x")}, {"On", Value(false)}})})},
      {"K1", Value("one")},
      {"K2", Value(2)},
      {"K3", Value(0.001)},
      {"K4", Value(tmpl::Map{{"K4", Value("inner")}})},
  });
  return data;
}

size_t Count(std::string_view s, std::string_view word) {
  size_t n = 0;
  for (size_t i = s.find(word); i != std::string_view::npos; i = s.find(word, i + 1))
    ++n;
  return n;
}

// Inputs whose work grows without bound for reasons that are the template's own (loops over
// huge ranges, huge printf widths, deeply nested loops whose bodies are escaped twice per
// level) are not what this target looks for.
bool Bounded(std::string_view s) {
  if (Count(s, "range") > 6 || Count(s, "template") > 8 || Count(s, "block") > 8) return false;
  size_t digits = 0;
  for (char c : s) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 3) return false;
  }
  return true;
}

std::string Run(const tmpl::Set& set, const tmpl::Plan* plan = nullptr) {
  std::string out;
  auto done = set.Execute(out, Data(), plan);
  return done ? "ok:" + out : "failed:" + done.error().message;
}

void CheckPreparedRunsAsWalked(std::string_view text) {
  tmpl::Set set("fuzz");
  tmpl::escape::AddEscaperFuncs(set);
  if (!set.Parse(text) || !tmpl::escape::EscapeTemplate(set, "fuzz")) return;
  std::string walked = Run(set);
  auto plan = tmpl::Plan::Build(set);
  if (Run(set, plan.get()) != walked) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!Bounded(text)) return 0;
  auto t = tmpl::html::Template::Parse("fuzz", text);
  if (!t) return 0;
  auto out = t->Execute(Data());
  (void)out;
  CheckPreparedRunsAsWalked(text);
  return 0;
}
