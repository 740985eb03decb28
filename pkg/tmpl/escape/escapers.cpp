#include "pkg/tmpl/escape/escapers.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "pkg/tmpl/escape/css.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/escape/js.hpp"
#include "pkg/tmpl/escape/url.hpp"
#include "pkg/tmpl/output.hpp"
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

// Escapers write straight into the output: they end nearly every action. `kKeepsNumbers`:
// the escaper leaves digits, '-', '.' and letters alone, so an integer's or a bool's text goes
// into the page as it is printed.
template <StringEscaper Fn, bool kKeepsNumbers = false>
errors::Result<void> Apply(std::string& out, std::span<const Value> args) {
  if constexpr (kKeepsNumbers) {
    if (args.size() == 1) {
      const Kind kind = args[0].kind();
      if (kind == Kind::kInt || kind == Kind::kBool) {
        args[0].AppendTo(out);
        return {};
      }
      // So does a float's text, unless it has a '+' (1e+21, +Inf), which they encode.
      if (kind == Kind::kFloat) {
        const size_t at = out.size();
        args[0].AppendTo(out);
        if (out.find('+', at) == std::string::npos) return {};
        out.resize(at);
      }
    }
  }
  if (args.size() == 1 && args[0].IsStringKind()) {
    const std::string& text = args[0].AsString();
    if (!Fn(text, ContentTypeOf(args[0]), out)) AppendOutput(out, text);
    return {};
  }
  Operand operand(args);
  if (!Fn(operand.text, operand.type, out)) AppendOutput(out, operand.text);
  return {};
}

errors::Result<void> JSVal(std::string& out, std::span<const Value> args) {
  if (args.size() == 1) {
    AppendJSValEscape(args[0], out);
  } else {
    AppendJSValEscape(Value(Sprint(args)), out);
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
  StringEscaper stage;  // the text-to-text form; nullptr for the JS value escaper
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries{
      {"_html_template_attrescaper", Apply<AttrEscape, true>, AttrEscape},
      {"_html_template_commentescaper", Apply<CommentEscape>, CommentEscape},
      {"_html_template_cssescaper", Apply<CSSEscape>, CSSEscape},
      {"_html_template_cssvaluefilter", Apply<CSSValueFilter>, CSSValueFilter},
      {"_html_template_htmlnamefilter", Apply<HTMLNameFilter>, HTMLNameFilter},
      {"_html_template_htmlescaper", Apply<HTMLEscape, true>, HTMLEscape},
      {"_html_template_jsregexpescaper", Apply<JSRegexpEscape>, JSRegexpEscape},
      {"_html_template_jsstrescaper", Apply<JSStrEscape>, JSStrEscape},
      {"_html_template_jstmpllitescaper", Apply<JSTmplLitEscape>, JSTmplLitEscape},
      {"_html_template_jsvalescaper", JSVal, nullptr},
      {"_html_template_nospaceescaper", Apply<NospaceEscape, true>, NospaceEscape},
      {"_html_template_rcdataescaper", Apply<RCDATAEscape, true>, RCDATAEscape},
      {"_html_template_srcsetescaper", Apply<SrcsetEscape>, SrcsetEscape},
      {"_html_template_urlescaper", Apply<URLEscape, true>, URLEscape},
      {"_html_template_urlfilter", Apply<URLFilter, true>, URLFilter},
      {"_html_template_urlnormalizer", Apply<URLNormalize, true>, URLNormalize},
  };
  return entries;
}

const Entry* FindEntry(std::string_view name) {
  for (const Entry& e : Entries()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Several escapers run as one function: each one's text is the next one's plain input, as if
// they were separate commands, and the last writes into the output.
class Chain {
 public:
  Chain(bool starts_with_js_value, std::vector<StringEscaper> stages)
      : js_value_(starts_with_js_value), stages_(std::move(stages)) {}

  // Each stage's text is built at the end of `out`, where the next stage reads it; a stage
  // that changes nothing (the usual case) leaves it there without a copy.
  errors::Result<void> operator()(std::string& out, std::span<const Value> args) const {
    const size_t start = out.size();
    size_t next_stage = 0;
    if (js_value_) {
      if (args.size() == 1) {
        AppendJSValEscape(args[0], out);
      } else {
        AppendJSValEscape(Value(Sprint(args)), out);
      }
    } else {
      Operand operand(args);
      if (!stages_[0](operand.text, operand.type, out)) out.append(operand.text);
      next_stage = 1;
    }
    std::string changed;
    for (size_t i = next_stage; i < stages_.size(); ++i) {
      // What an escaper returns is plain text to the next one.
      std::string_view text(out.data() + start, out.size() - start);
      changed.clear();
      if (stages_[i](text, ContentType::kPlain, changed)) {
        out.resize(start);
        out += changed;
      }
    }
    return {};
  }

 private:
  bool js_value_;
  std::vector<StringEscaper> stages_;  // after the JS value escaper, when there is one
};

}  // namespace

std::optional<std::string> AddEscaperChain(Set& set, std::span<const std::string> names) {
  if (names.size() < 2) return std::nullopt;
  std::string chain_name;
  std::vector<StringEscaper> stages;
  bool js_value = false;
  for (size_t i = 0; i < names.size(); ++i) {
    const Entry* e = FindEntry(names[i]);
    // Only the pass's own escapers, and not where a caller's function took the name.
    if (e == nullptr || set.FindFunc(names[i]) != nullptr) return std::nullopt;
    if (e->stage == nullptr) {
      if (i != 0) return std::nullopt;
      js_value = true;
    } else {
      stages.push_back(e->stage);
    }
    if (i != 0) chain_name += " | ";
    chain_name += names[i];
  }
  // The name prints as the commands it stands for: {{.X | a | b}}.
  if (set.FindAppendFunc(chain_name) == nullptr) {
    set.AppendFuncs({{chain_name, Chain(js_value, std::move(stages))}});
  }
  return chain_name;
}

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
