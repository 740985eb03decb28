/*
 * Provides the template builtins as functions over spans of Value, together with the HTML,
 * JavaScript and query escapers that html, js and urlquery call. FindBuiltin hands out a row of
 * the constant table; its argument counts and parameter types must be enforced before `call` runs,
 * because the functions read args[0] and args[1] without looking at the span's size. Failures
 * travel up as errors::Result values through thin wrappers such as BoolOr, which leave the message
 * unchanged. No mutable state is kept between calls.
 */
#include "pkg/tmpl/funcs.hpp"

#include <cstdio>

#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/quote.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl {

namespace {

// ---- escapers -------------------------------------------------------------------------

// Go's evalArgs: a single plain string as it is, anything else printed as fmt.Sprint does,
// with absent values printed as "<no value>" and pointers to records as the record.
std::string EvalArgs(std::span<const Value> args) {
  // Tests for exactly kString, so the other string kinds still go through Sprint.
  if (args.size() == 1 && args[0].kind() == Kind::kString) return args[0].AsString();
  std::vector<Value> printable;
  printable.reserve(args.size());
  for (const Value& a : args) {
    // The placeholder is ordinary text and gets escaped like the rest: html turns a null into
    // `&lt;no value&gt;`.
    if (a.IsNull()) {
      printable.emplace_back("<no value>");
    } else if (a.is_pointer() && a.record_object() != nullptr) {
      // The final false asks for the record itself rather than a pointer to it. A nil pointer has
      // no record to show and takes the branch below unchanged.
      printable.push_back(Value::FromRecordObject(a.record_type(), a.shared_object(), false));
    } else {
      printable.push_back(a);
    }
  }
  return Sprint(printable);
}

// ---- comparisons ----------------------------------------------------------------------

enum class BasicKind { kInvalid, kBool, kInt, kFloat, kString };

// Sorts kinds into the groups that may be compared with each other: a plain string and any other
// string kind both land in kString. Whatever fits no group is kInvalid, which Eq hands to
// EqualOther and Lt refuses.
BasicKind BasicKindOf(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool:
      return BasicKind::kBool;
    case Kind::kInt:
      return BasicKind::kInt;
    case Kind::kFloat:
      return BasicKind::kFloat;
    default:
      return v.IsStringKind() ? BasicKind::kString : BasicKind::kInvalid;
  }
}

// Nil comes in two forms, a null value and a record pointer without a record; EqualOther and Len
// treat them alike.
bool IsNilValue(const Value& v) {
  return v.IsNull() || (v.is_pointer() && v.record_object() == nullptr);
}

// Eq and Lt return these texts as their error messages, so a changed word changes what the
// template's user sees.
const char kBadComparisonType[] = "invalid type for comparison";
const char kBadComparison[] = "incompatible types for comparison";
const char kNoComparison[] = "missing argument for comparison";

// Equality of two values of no basic kind, as Go's == on interfaces holding them.
errors::Result<bool> EqualOther(const Value& a, const Value& b) {
  // Must come before the type check: two nils are equal whatever their types, and a nil beside a
  // real value is unequal rather than an error.
  if (IsNilValue(a) || IsNilValue(b)) return IsNilValue(a) == IsNilValue(b);
  // A record and a pointer to that same record differ in is_pointer, so comparing them fails
  // instead of giving false.
  if (a.kind() != b.kind() || a.record_type() != b.record_type() ||
      a.is_pointer() != b.is_pointer()) {
    return errors::Fail("non-comparable types " + a.ToString() + ": " + a.TypeName() + ", " +
                        b.TypeName() + ": " + b.ToString());
  }
  switch (a.kind()) {
    case Kind::kRecord:
      // Pointers compare by identity: two separate records with the same fields are unequal.
      // Records held by value have no equality here and break out to the failure at the end, as
      // the kinds under default do.
      if (a.is_pointer()) return a.record_object() == b.record_object();
      break;
    case Kind::kInstant: {
      const Instant& x = a.AsInstant();
      const Instant& y = b.AsInstant();
      // The same time with offsets 0 and 3600 is unequal; all three parts have to match.
      return x.time == y.time && x.offset_seconds == y.offset_seconds && x.zone == y.zone;
    }
    default:
      break;
  }
  return errors::Fail("non-comparable type " + b.ToString() + ": " + b.TypeName());
}

// ---- index and slice ------------------------------------------------------------------

errors::Result<int64_t> IndexArg(const Value& index, size_t cap) {
  if (index.IsNull()) return errors::Fail("cannot index slice/array with nil");
  if (index.kind() != Kind::kInt) {
    return errors::Fail("cannot index slice/array with type " + index.TypeName());
  }
  int64_t x = index.AsInt();
  // An index equal to cap passes, because a slice may start or end just after the last element.
  // With cap 3, 0 to 3 are accepted and -1 and 4 fail. Index needs an element at that place, so it
  // refuses the equal case itself.
  if (x < 0 || static_cast<uint64_t>(x) > cap) {
    return errors::Fail("index out of range: " + std::to_string(x));
  }
  return x;
}

// A record pointer stands for its record; a nil one cannot be looked into.
bool Indirect(Value& item) {
  // Replaces `item` in place; a value that is no pointer stays as it is and counts as success.
  if (item.is_pointer()) {
    if (item.record_object() == nullptr) return false;
    item = Value::FromRecordObject(item.record_type(), item.shared_object(), false);
  }
  return true;
}

// Walks inward one index at a time, each result becoming the item for the next: index m "a" 2
// looks up "a" in m, then takes element 2 of what it found. With no indexes the first argument
// comes back unchanged.
errors::Result<Value> Index(std::span<const Value> args) {
  Value item = args[0];
  if (item.IsNull()) return errors::Fail("index of untyped nil");
  for (const Value& index : args.subspan(1)) {
    // Checked on every round, since the previous lookup may have produced a null or a nil pointer.
    // A missing map key is therefore fine as the last step but fails if another index follows.
    if (item.IsNull() || !Indirect(item)) return errors::Fail("index of nil pointer");
    if (item.kind() == Kind::kList || item.IsStringKind()) {
      size_t len = item.kind() == Kind::kList ? item.AsList().size() : item.AsString().size();
      auto x = IndexArg(index, len);
      if (!x) return std::unexpected(x.error());
      if (static_cast<size_t>(*x) == len) {
        return errors::Fail("index out of range: " + std::to_string(*x));
      }
      if (item.kind() == Kind::kList) {
        // The element lives inside the list that `item` holds. Taking it into a local first keeps
        // the source alive while `item` is overwritten; the map branch below does the same.
        Value element = item.AsList()[static_cast<size_t>(*x)];
        item = std::move(element);
      } else {
        // Strings are indexed by byte and yield an integer. Going through unsigned char keeps it
        // in 0 to 255: the first byte of a UTF-8 "é" gives 195, not -61 where char is signed.
        item = Value(static_cast<int64_t>(static_cast<unsigned char>(item.AsString()[*x])));
      }
    } else if (item.kind() == Kind::kMap) {
      if (index.IsNull()) return errors::Fail("value is nil; should be of type string");
      if (index.kind() != Kind::kString) {
        return errors::Fail("value has type " + index.TypeName() + "; should be string");
      }
      const Map& map = item.AsMap();
      auto it = map.find(index.AsString());
      // An absent key is no error; it yields a default Value.
      Value element = it == map.end() ? Value() : it->second;
      item = std::move(element);
    } else {
      return errors::Fail("can't index item of type " + item.TypeName());
    }
  }
  return item;
}

// Takes an item and up to three bounds, the third for lists only. Pointers are not followed here,
// unlike in Index.
errors::Result<Value> Slice(std::span<const Value> args) {
  Value item = args[0];
  if (item.IsNull()) return errors::Fail("slice of untyped nil");
  std::span<const Value> indexes = args.subspan(1);
  if (indexes.size() > 3) {
    return errors::Fail("too many slice indexes: " + std::to_string(indexes.size()));
  }
  size_t len;
  if (item.IsStringKind()) {
    if (indexes.size() == 3) return errors::Fail("cannot 3-index slice a string");
    len = item.AsString().size();
  } else if (item.kind() == Kind::kList) {
    len = item.AsList().size();
  } else {
    return errors::Fail("can't slice item of type " + item.TypeName());
  }
  // Bounds not given keep these defaults: a list of 5 with the single index 2 ends as {2, 5, 5}
  // and yields elements 2 to 4. The third bound only limits the second and does not affect the
  // result.
  int64_t idx[3] = {0, static_cast<int64_t>(len), static_cast<int64_t>(len)};
  for (size_t i = 0; i < indexes.size(); ++i) {
    auto x = IndexArg(indexes[i], len);
    if (!x) return std::unexpected(x.error());
    idx[i] = *x;
  }
  // Guards the code below: with start past end, the count for substr would be negative and the
  // list iterators reversed.
  if (idx[0] > idx[1]) {
    return errors::Fail("invalid slice index: " + std::to_string(idx[0]) + " > " +
                        std::to_string(idx[1]));
  }
  if (indexes.size() == 3 && idx[1] > idx[2]) {
    return errors::Fail("invalid slice index: " + std::to_string(idx[1]) + " > " +
                        std::to_string(idx[2]));
  }
  // The result keeps the kind of the source string. Bounds count bytes: "abcdef" with 1 and 3
  // becomes substr(1, 2), "bc".
  if (item.IsStringKind()) {
    return Value(item.kind(), item.AsString().substr(idx[0], idx[1] - idx[0]));
  }
  const List& list = item.AsList();
  return Value(List(list.begin() + idx[0], list.begin() + idx[1]));
}

errors::Result<Value> Len(const Value& v) {
  // A missing value gets its own message and must be told apart before the nil test.
  if (v.IsMissing()) {
    return errors::Fail("reflect: call of reflect.Value.Type on zero Value");
  }
  if (IsNilValue(v)) return errors::Fail("len of nil pointer");
  switch (v.kind()) {
    case Kind::kList:
      return Value(static_cast<int64_t>(v.AsList().size()));
    case Kind::kMap:
      return Value(static_cast<int64_t>(v.AsMap().size()));
    default:
      // Counts bytes, not characters: a UTF-8 "é" has length 2.
      if (v.IsStringKind()) return Value(static_cast<int64_t>(v.AsString().size()));
      // For a pointer the message names the record type it points to.
      if (v.is_pointer()) {
        return errors::Fail("len of type " + std::string(v.record_type()->name));
      }
      return errors::Fail("len of type " + v.TypeName());
  }
}

}  // namespace

// ---- escapers -------------------------------------------------------------------------

void AppendHTMLEscape(std::string& out, std::string_view s) {
  // `last` marks the start of the text not yet written, so a run without special characters is
  // copied by one append. For "a<b" the loop writes "a" and "&lt;", sets last to 2, and the append
  // after the loop adds "b".
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep;
    switch (s[i]) {
      case '"':
        rep = "&#34;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '\0':
        // These three bytes are U+FFFD in UTF-8, put in place of the NUL.
        rep = "\xEF\xBF\xBD";
        break;
      default:
        // Continues the for loop, not the switch, so `last` stays put and the run grows.
        continue;
    }
    out.append(s, last, i - last);
    out += rep;
    last = i + 1;
  }
  out.append(s, last, std::string_view::npos);
}

std::string HTMLEscapeString(std::string_view s) {
  std::string out;
  // A lower bound: no replacement is shorter than the byte it stands for.
  out.reserve(s.size());
  AppendHTMLEscape(out, s);
  return out;
}

void AppendJSEscape(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool special = c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&' ||
                   c == '=' || c < ' ' || c >= 0x80;
    if (!special) continue;
    out.append(s, last, i - last);
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '\'':
          out += "\\'";
          break;
        case '"':
          out += "\\\"";
          break;
        case '<':
          out += "\\u003C";
          break;
        case '>':
          out += "\\u003E";
          break;
        case '&':
          out += "\\u0026";
          break;
        case '=':
          out += "\\u003D";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          break;
      }
    } else {
      int width;
      char32_t r = DecodeRune(s, i, width);
      // An invalid byte decodes as U+FFFD, which is printable: it is copied as it is.
      if (IsPrint(r)) {
        out.append(s, i, width);
      } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(r));
        out += buf;
      }
      // The loop's own ++i covers the last byte of the rune: at width 3 this adds 2. Then `last`
      // lands on the first byte after it.
      i += width - 1;
    }
    last = i + 1;
  }
  out.append(s, last, std::string_view::npos);
}

std::string JSEscapeString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendJSEscape(out, s);
  return out;
}

// Works on bytes, so a multi-byte character gives one %XX group for each of its bytes: "é b" in
// UTF-8 becomes "%C3%A9+b".
std::string URLQueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

namespace {

// ---- the builtins' own functions --------------------------------------------------------

errors::Result<bool> Eq(const Value& a, std::span<const Value> rest) {
  // True as soon as `a` equals one of `rest`; later arguments are then not examined. So eq 1 1 "x"
  // is true, while eq 1 "x" 1 fails at the string. An empty `rest` is possible because the table
  // asks for only one argument.
  if (rest.empty()) return errors::Fail(kNoComparison);
  BasicKind k1 = BasicKindOf(a);
  for (const Value& b : rest) {
    BasicKind k2 = BasicKindOf(b);
    bool truth = false;
    if (k1 != k2) {
      // Different groups are an error, even the integer 1 against the float 1.0. If either side is
      // null, the pair merely counts as unequal and the loop goes on.
      if (!a.IsNull() && !b.IsNull()) return errors::Fail(kBadComparison);
    } else {
      switch (k1) {
        case BasicKind::kBool:
          truth = a.AsBool() == b.AsBool();
          break;
        case BasicKind::kInt:
          truth = a.AsInt() == b.AsInt();
          break;
        case BasicKind::kFloat:
          truth = a.AsFloat() == b.AsFloat();
          break;
        case BasicKind::kString:
          truth = a.AsString() == b.AsString();
          break;
        case BasicKind::kInvalid: {
          // Both sides are outside the basic groups here, nulls included.
          auto equal = EqualOther(a, b);
          if (!equal) return std::unexpected(equal.error());
          truth = *equal;
          break;
        }
      }
    }
    if (truth) return true;
  }
  return false;
}

// Orders two values of the same group; strings go by bytes, so "B" comes before "a". Booleans pass
// the group checks but have no order and fail in the default case.
errors::Result<bool> Lt(const Value& a, const Value& b) {
  BasicKind k1 = BasicKindOf(a);
  if (k1 == BasicKind::kInvalid) return errors::Fail(kBadComparisonType);
  BasicKind k2 = BasicKindOf(b);
  if (k2 == BasicKind::kInvalid) return errors::Fail(kBadComparisonType);
  if (k1 != k2) return errors::Fail(kBadComparison);
  switch (k1) {
    case BasicKind::kFloat:
      return a.AsFloat() < b.AsFloat();
    case BasicKind::kInt:
      return a.AsInt() < b.AsInt();
    case BasicKind::kString:
      return a.AsString() < b.AsString();
    default:
      return errors::Fail(kBadComparisonType);
  }
}

// `negate` flips only a successful answer; a failure stays a failure, which lets ne, gt and ge
// reuse the opposite comparison.
errors::Result<Value> BoolOr(errors::Result<bool> r, bool negate = false) {
  if (!r) return std::unexpected(r.error());
  return Value(*r != negate);
}

errors::Result<Value> Not(std::span<const Value> args) {
  return Value(!Truth(args[0]));
}
errors::Result<Value> LenOf(std::span<const Value> args) {
  return Len(args[0]);
}
errors::Result<Value> Print(std::span<const Value> args) {
  return Value(Sprint(args));
}
errors::Result<Value> Println(std::span<const Value> args) {
  return Value(Sprintln(args));
}
errors::Result<Value> Printf(std::span<const Value> args) {
  // Relies on the table's kString for the first parameter: the format is read as a string
  // unchecked.
  return Value(Sprintf(args[0].AsString(), args.subspan(1)));
}
errors::Result<Value> Html(std::span<const Value> args) {
  return Value(HTMLEscapeString(EvalArgs(args)));
}
errors::Result<Value> Js(std::span<const Value> args) {
  return Value(JSEscapeString(EvalArgs(args)));
}
errors::Result<Value> Urlquery(std::span<const Value> args) {
  return Value(URLQueryEscape(EvalArgs(args)));
}
errors::Result<Value> EqOf(std::span<const Value> args) {
  return BoolOr(Eq(args[0], args.subspan(1)));
}
errors::Result<Value> NeOf(std::span<const Value> args) {
  // The table fixes ne at two arguments, so this is the negation of a single comparison.
  return BoolOr(Eq(args[0], args.subspan(1)), true);
}
errors::Result<Value> LtOf(std::span<const Value> args) {
  return BoolOr(Lt(args[0], args[1]));
}
// a <= b, as Go's le: less, or else equal.
errors::Result<bool> LessOrEqual(const Value& a, const Value& b) {
  auto lt = Lt(a, b);
  // Stops on a failure or a true result. Eq therefore runs only after Lt has accepted both kinds
  // as ordered and of one group.
  if (!lt || *lt) return lt;
  return Eq(a, std::span<const Value>(&b, 1));
}
errors::Result<Value> LeOf(std::span<const Value> args) {
  return BoolOr(LessOrEqual(args[0], args[1]));
}
errors::Result<Value> GtOf(std::span<const Value> args) {
  // Greater is "not less or equal": for 3 and 2 both Lt and Eq are false, and the negation gives
  // true.
  return BoolOr(LessOrEqual(args[0], args[1]), true);
}
errors::Result<Value> GeOf(std::span<const Value> args) {
  return BoolOr(Lt(args[0], args[1]), true);
}

using enum ParamType;
using Form = BuiltinFunc::Form;

// Go's builtins (text/template's funcs.go), one row each: name, arguments at least, more
// allowed, what the first and the other arguments accept, how it runs, its function.
constexpr BuiltinFunc kBuiltins[] = {
    {"and", 1, true, kValue, kValue, Form::kAnd},
    {"call", 1, true, kValue, kValue, Form::kCall},
    {"html", 0, true, kAny, kAny, Form::kPlain, Html},
    {"index", 1, true, kValue, kValue, Form::kPlain, Index},
    {"slice", 1, true, kValue, kValue, Form::kPlain, Slice},
    {"js", 0, true, kAny, kAny, Form::kPlain, Js},
    {"len", 1, false, kValue, kValue, Form::kPlain, LenOf},
    {"not", 1, false, kValue, kValue, Form::kPlain, Not},
    {"or", 1, true, kValue, kValue, Form::kOr},
    {"print", 0, true, kAny, kAny, Form::kPlain, Print},
    {"printf", 1, true, kString, kAny, Form::kPlain, Printf},
    {"println", 0, true, kAny, kAny, Form::kPlain, Println},
    {"urlquery", 0, true, kAny, kAny, Form::kPlain, Urlquery},
    {"eq", 1, true, kValue, kValue, Form::kPlain, EqOf},
    {"ge", 2, false, kValue, kValue, Form::kPlain, GeOf},
    {"gt", 2, false, kValue, kValue, Form::kPlain, GtOf},
    {"le", 2, false, kValue, kValue, Form::kPlain, LeOf},
    {"lt", 2, false, kValue, kValue, Form::kPlain, LtOf},
    {"ne", 2, false, kValue, kValue, Form::kPlain, NeOf},
};

}  // namespace

// Matches the exact name, case included. The pointer leads into the constant table, so it stays
// valid for the whole run and is not the caller's to free.
const BuiltinFunc* FindBuiltin(std::string_view name) {
  for (const BuiltinFunc& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

}  // namespace tmpl
