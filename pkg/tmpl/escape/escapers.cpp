#include "pkg/tmpl/escape/escapers.hpp"

#include <array>
#include <utility>
#include <vector>

#include "pkg/tmpl/escape/css.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/escape/js.hpp"
#include "pkg/tmpl/escape/url.hpp"
#include "pkg/tmpl/print.hpp"

namespace tmpl::escape {

namespace {

using StringEscaper = bool (*)(std::string_view, ContentType, std::string&);

bool CommentEscape(std::string_view, ContentType, std::string&) {
  return true;
}

// Several operands are printed together, as plain text; null operands are left out, so a
// missing value prints as nothing rather than "<nil>".
std::string SprintPresent(std::span<const Value> args) {
  std::vector<Value> present;
  for (const Value& v : args) {
    if (!v.IsNull()) present.push_back(v);
  }
  return Sprint(present);
}

template <StringEscaper Fn>
errors::Result<Value> Apply(std::span<const Value> args) {
  std::string scratch;
  std::string_view s;
  ContentType t = ContentType::kPlain;
  if (args.size() == 1) {
    t = ContentTypeOf(args[0]);
    s = Stringify(args[0], scratch);
  } else {
    scratch = SprintPresent(args);
    s = scratch;
  }
  std::string out;
  if (Fn(s, t, out)) return Value(std::move(out));
  // Unchanged: a plain string is its own result; anything else becomes plain text, as the
  // next escaper must not trust it any more.
  if (args.size() == 1 && args[0].kind() == Kind::kString) return args[0];
  if (s.data() == scratch.data()) return Value(std::move(scratch));
  return Value(std::string(s));
}

errors::Result<Value> JSVal(std::span<const Value> args) {
  if (args.size() == 1) return Value(JSValEscape(args[0]));
  return Value(JSValEscape(Value(Sprint(args))));
}

// The operands of a predefined escaper called with arguments ({{html .X .Y}}), printed as
// that escaper would print them.
errors::Result<Value> EvalArgs(std::span<const Value> args) {
  if (args.size() == 1 && args[0].kind() == Kind::kString) return args[0];
  std::vector<Value> printable(args.begin(), args.end());
  for (Value& v : printable) {
    if (v.IsNull()) v = Value("<no value>");
  }
  return Value(Sprint(printable));
}

struct Entry {
  std::string_view name;
  Function fn;
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries{
      {"_html_template_attrescaper", Apply<AttrEscape>},
      {"_html_template_commentescaper", Apply<CommentEscape>},
      {"_html_template_cssescaper", Apply<CSSEscape>},
      {"_html_template_cssvaluefilter", Apply<CSSValueFilter>},
      {"_html_template_htmlnamefilter", Apply<HTMLNameFilter>},
      {"_html_template_htmlescaper", Apply<HTMLEscape>},
      {"_html_template_jsregexpescaper", Apply<JSRegexpEscape>},
      {"_html_template_jsstrescaper", Apply<JSStrEscape>},
      {"_html_template_jstmpllitescaper", Apply<JSTmplLitEscape>},
      {"_html_template_jsvalescaper", JSVal},
      {"_html_template_nospaceescaper", Apply<NospaceEscape>},
      {"_html_template_rcdataescaper", Apply<RCDATAEscape>},
      {"_html_template_srcsetescaper", Apply<SrcsetEscape>},
      {"_html_template_urlescaper", Apply<URLEscape>},
      {"_html_template_urlfilter", Apply<URLFilter>},
      {"_html_template_urlnormalizer", Apply<URLNormalize>},
      {"_eval_args_", EvalArgs},
  };
  return entries;
}

}  // namespace

void AddEscaperFuncs(Set& set) {
  FuncMap funcs;
  for (const Entry& e : Entries())
    funcs.emplace(std::string(e.name), e.fn);
  set.Funcs(funcs);
}

const Function* FindEscaper(std::string_view name) {
  for (const Entry& e : Entries()) {
    if (e.name == name) return &e.fn;
  }
  return nullptr;
}

}  // namespace tmpl::escape
