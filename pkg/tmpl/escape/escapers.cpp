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

// The text an escaper starts from: one operand's own text and kind, or several operands
// printed together as plain text.
struct Operand {
  std::string scratch;
  std::string_view text;
  ContentType type = ContentType::kPlain;

  explicit Operand(std::span<const Value> args) {
    if (args.size() == 1) {
      type = ContentTypeOf(args[0]);
      text = Stringify(args[0], scratch);
    } else {
      scratch = SprintPresent(args);
      text = scratch;
    }
  }
};

// Escapers write straight into the output: they end nearly every action.
template <StringEscaper Fn>
errors::Result<void> Apply(std::string& out, std::span<const Value> args) {
  Operand operand(args);
  if (!Fn(operand.text, operand.type, out)) out.append(operand.text);
  return {};
}

errors::Result<void> JSVal(std::string& out, std::span<const Value> args) {
  if (args.size() == 1) {
    out += JSValEscape(args[0]);
  } else {
    out += JSValEscape(Value(Sprint(args)));
  }
  return {};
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
  AppendFunction fn;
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
  };
  return entries;
}

}  // namespace

void AddEscaperFuncs(Set& set) {
  AppendFuncMap escapers;
  for (const Entry& e : Entries())
    escapers.emplace(std::string(e.name), e.fn);
  // Go on from names the caller's functions may have taken.
  FuncMap funcs;
  for (const Entry& e : Entries()) {
    if (set.FindFunc(e.name) != nullptr) {
      AppendFunction fn = e.fn;
      funcs.emplace(std::string(e.name),
                    [fn](std::span<const Value> args) -> errors::Result<Value> {
                      std::string text;
                      if (auto done = fn(text, args); !done) return std::unexpected(done.error());
                      return Value(std::move(text));
                    });
    }
  }
  funcs.emplace("_eval_args_", EvalArgs);
  set.Funcs(funcs);
  set.AppendFuncs(escapers);
}

}  // namespace tmpl::escape
