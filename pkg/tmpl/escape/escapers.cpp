#include "pkg/tmpl/escape/escapers.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "pkg/tmpl/escape/css.hpp"
#include "pkg/tmpl/escape/html.hpp"
#include "pkg/tmpl/escape/js.hpp"
#include "pkg/tmpl/escape/refresh.hpp"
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
void ApplyOne(std::string& out, const Value& value) {
  if constexpr (kKeepsNumbers) {
    const Kind kind = value.kind();
    if (kind == Kind::kInt || kind == Kind::kBool) {
      value.AppendTo(out);
      return;
    }
    // So does a float's text without an exponent (1e+21 has a '+', which they encode).
    if (kind == Kind::kFloat && AppendPlainFloat(out, value.AsFloat())) return;
  }
  if (value.IsStringKind()) {
    const std::string& text = value.AsString();
    if (!Fn(text, ContentTypeOf(value), out)) AppendOutput(out, text);
    return;
  }
  Operand operand(std::span<const Value>(&value, 1));
  if (!Fn(operand.text, operand.type, out)) AppendOutput(out, operand.text);
}

template <StringEscaper Fn, bool kKeepsNumbers = false>
errors::Result<void> Apply(std::string& out, std::span<const Value> args) {
  if (args.size() == 1) {
    ApplyOne<Fn, kKeepsNumbers>(out, args[0]);
    return {};
  }
  Operand operand(args);
  if (!Fn(operand.text, operand.type, out)) AppendOutput(out, operand.text);
  return {};
}

template <StringEscaper Fn, bool kKeepsNumbers = false>
void WriteOne(const void*, std::string& out, const Value& value) {
  ApplyOne<Fn, kKeepsNumbers>(out, value);
}

errors::Result<void> JSVal(std::string& out, std::span<const Value> args) {
  if (args.size() == 1) {
    AppendJSValEscape(args[0], out);
  } else {
    AppendJSValEscape(Value(Sprint(args)), out);
  }
  return {};
}

void WriteJSVal(const void*, std::string& out, const Value& value) {
  AppendJSValEscape(value, out);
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
  ValueWriter writer;   // fn's fast form for one value
};

template <StringEscaper Fn, bool kKeepsNumbers = false>
Entry MakeEntry(std::string_view name) {
  return Entry{name, Apply<Fn, kKeepsNumbers>, Fn, ValueWriter{WriteOne<Fn, kKeepsNumbers>}};
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries{
      MakeEntry<AttrEscape, true>("_html_template_attrescaper"),
      MakeEntry<CommentEscape>("_html_template_commentescaper"),
      MakeEntry<CSSEscape>("_html_template_cssescaper"),
      MakeEntry<CSSValueFilter>("_html_template_cssvaluefilter"),
      MakeEntry<HTMLNameFilter>("_html_template_htmlnamefilter"),
      MakeEntry<HTMLEscape, true>("_html_template_htmlescaper"),
      MakeEntry<JSRegexpEscape>("_html_template_jsregexpescaper"),
      MakeEntry<JSStrEscape>("_html_template_jsstrescaper"),
      MakeEntry<JSTmplLitEscape>("_html_template_jstmpllitescaper"),
      {"_html_template_jsvalescaper", JSVal, nullptr, ValueWriter{WriteJSVal}},
      MakeEntry<MetaContentFilter, true>("_html_template_metacontentfilter"),
      MakeEntry<NospaceEscape, true>("_html_template_nospaceescaper"),
      MakeEntry<RCDATAEscape, true>("_html_template_rcdataescaper"),
      MakeEntry<SrcsetEscape>("_html_template_srcsetescaper"),
      MakeEntry<URLEscape, true>("_html_template_urlescaper"),
      MakeEntry<URLFilter, true>("_html_template_urlfilter"),
      MakeEntry<URLNormalize, true>("_html_template_urlnormalizer"),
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
    if (args.size() == 1) {
      WriteOne(out, args[0]);
      return {};
    }
    const size_t start = out.size();
    if (js_value_) {
      AppendJSValEscape(Value(Sprint(args)), out);
      RunStages(out, start, 0);
    } else {
      Operand operand(args);
      if (!stages_[0](operand.text, operand.type, out)) out.append(operand.text);
      RunStages(out, start, 1);
    }
    return {};
  }

  void WriteOne(std::string& out, const Value& value) const {
    const size_t start = out.size();
    if (js_value_) {
      AppendJSValEscape(value, out);
      RunStages(out, start, 0);
      return;
    }
    if (value.IsStringKind()) {
      const std::string& text = value.AsString();
      if (!stages_[0](text, ContentTypeOf(value), out)) AppendOutput(out, text);
    } else {
      Operand operand(std::span<const Value>(&value, 1));
      if (!stages_[0](operand.text, operand.type, out)) AppendOutput(out, operand.text);
    }
    RunStages(out, start, 1);
  }

  static void Write(const void* chain, std::string& out, const Value& value) {
    static_cast<const Chain*>(chain)->WriteOne(out, value);
  }

 private:
  // Runs the stages from `first` over the text after `start`.
  void RunStages(std::string& out, size_t start, size_t first) const {
    std::string changed;
    for (size_t i = first; i < stages_.size(); ++i) {
      // What an escaper returns is plain text to the next one.
      std::string_view text(out.data() + start, out.size() - start);
      changed.clear();
      if (stages_[i](text, ContentType::kPlain, changed)) {
        out.resize(start);
        out += changed;
      }
    }
  }

  bool js_value_;
  std::vector<StringEscaper> stages_;  // after the JS value escaper, when there is one
};

// Chains of the usual URL attributes, written in one pass. `kFilter`: the URL filter runs
// first; `kNorm`: the URL is normalised rather than escaped (a trusted URL is always only
// normalised).
template <bool kFilter, bool kNorm>
void WriteURLInAttr(const void*, std::string& out, const Value& value) {
  if (value.kind() == Kind::kInt || value.kind() == Kind::kBool) {
    value.AppendTo(out);  // digits, '-' and letters: every stage keeps them
    return;
  }
  std::string scratch;
  const std::string_view text = Stringify(value, scratch);
  const ContentType type = ContentTypeOf(value);
  if (kFilter && type != ContentType::kURL && !IsSafeURL(text)) {
    out += '#';
    out += kFilterFailsafe;
    return;
  }
  AppendURLInAttr(text, kNorm || type == ContentType::kURL, out);
}

// The JS value escaper in an attribute: numbers and bools are written padded, which the
// attribute escaper keeps; the rest goes through the chain.
void WriteJSValInAttr(const void* chain, std::string& out, const Value& value) {
  if (value.kind() == Kind::kInt || value.kind() == Kind::kBool) {
    AppendJSValEscape(value, out);
    return;
  }
  Chain::Write(chain, out, value);
}

// The one-pass writer of a chain of these names, or the chain's own.
ValueWriter ChainWriter(std::span<const std::string> names, const Chain* chain) {
  auto is = [&](std::initializer_list<std::string_view> want) {
    return std::equal(names.begin(), names.end(), want.begin(), want.end());
  };
  constexpr std::string_view kAttr = "_html_template_attrescaper";
  constexpr std::string_view kFilter = "_html_template_urlfilter";
  constexpr std::string_view kNormalizer = "_html_template_urlnormalizer";
  constexpr std::string_view kEscaper = "_html_template_urlescaper";
  if (is({kNormalizer, kAttr})) return {WriteURLInAttr<false, true>};
  if (is({kFilter, kNormalizer, kAttr})) return {WriteURLInAttr<true, true>};
  if (is({kEscaper, kAttr})) return {WriteURLInAttr<false, false>};
  if (is({"_html_template_jsvalescaper", kAttr})) return {WriteJSValInAttr, chain};
  return {Chain::Write, chain};
}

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
    // The chain lives in the set's table from here on, where its writer finds it.
    set.AddValueWriter(chain_name,
                       ChainWriter(names, set.FindAppendFunc(chain_name)->target<Chain>()));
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
  for (const Entry& e : Entries())
    set.AddValueWriter(e.name, e.writer);
}

}  // namespace tmpl::escape
