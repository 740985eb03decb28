/*
 * Builds the values that hold a shared object or an instant, and answers two questions about a
 * finished value: its Go type name and its truth. The shared-object factories all go through
 * Holding, which pairs a kind with an untyped pointer. TypeName and IsTrue then switch on that
 * kind, which alone says how the pointer or scalar may be read.
 */
#include "pkg/tmpl/value.hpp"

#include <ctime>

namespace tmpl {

namespace {

Instant InZone(std::chrono::system_clock::time_point t, bool local) {
  Instant out;
  out.time = std::chrono::time_point_cast<std::chrono::nanoseconds>(t);
  if (!local) {
    out.zone = "UTC";
    return out;
  }
  // Whole seconds are enough here, as they only select the zone offset; the fraction stays in
  // out.time. An offset of one hour east gives 3600.
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  out.offset_seconds = static_cast<int>(parts.tm_gmtoff);
  out.zone = parts.tm_zone != nullptr ? parts.tm_zone : "";
  return out;
}

}  // namespace

Instant Instant::Local(std::chrono::system_clock::time_point t) {
  return InZone(t, true);
}
Instant Instant::Utc(std::chrono::system_clock::time_point t) {
  return InZone(t, false);
}

Value::Value(std::vector<std::string> strings) : kind_(Kind::kList) {
  List list;
  list.reserve(strings.size());
  // Moves each string into its own kString value, so the list has the same length and order as the
  // input.
  for (std::string& s : strings)
    list.emplace_back(std::move(s));
  ptr_ = std::make_shared<const List>(std::move(list));
}

// The kind must match the object's real type, and the object must not be null: accessors cast and
// dereference it unchecked.
Value Value::Holding(Kind kind, std::shared_ptr<const void> object) {
  Value v;
  v.kind_ = kind;
  v.ptr_ = std::move(object);
  return v;
}

Value Value::FromString(std::shared_ptr<const std::string> s, Kind kind) {
  return Holding(kind, std::move(s));
}

Value Value::FromList(std::shared_ptr<const List> list) {
  return Holding(Kind::kList, std::move(list));
}

Value Value::FromMap(std::shared_ptr<const Map> map) {
  return Holding(Kind::kMap, std::move(map));
}

Value Value::FromInstant(std::shared_ptr<const Instant> t) {
  return Holding(Kind::kInstant, std::move(t));
}

std::string Value::TypeName() const {
  switch (kind_) {
    case Kind::kNull:
      return "<nil>";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kFloat:
      return "float64";
    case Kind::kString:
      return "string";
    case Kind::kHTML:
      return "template.HTML";
    case Kind::kJS:
      return "template.JS";
    case Kind::kJSStr:
      return "template.JSStr";
    case Kind::kCSS:
      return "template.CSS";
    case Kind::kURL:
      return "template.URL";
    case Kind::kSrcset:
      return "template.Srcset";
    case Kind::kHTMLAttr:
      return "template.HTMLAttr";
    case Kind::kList:
      return "[]interface {}";
    case Kind::kMap:
      return "map[string]interface {}";
    case Kind::kInstant:
      return "time.Time";
    case Kind::kRecord:
      return (pointer_ ? "*" : "") + std::string(scalar_.type->name);
    case Kind::kFunc:
      return "func([]interface {}) (interface {}, error)";
  }
  return "?";
}

bool Value::IsTrue() const {
  switch (kind_) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return scalar_.b;
    case Kind::kInt:
      return scalar_.i != 0;
    // NaN compares unequal to 0 and so is true; -0.0 is false.
    case Kind::kFloat:
      return scalar_.f != 0;
    case Kind::kList:
      return !AsList().empty();
    case Kind::kMap:
      return !AsMap().empty();
    case Kind::kInstant:
      return true;  // a struct is always true
    case Kind::kRecord:
      return !pointer_ || ptr_ != nullptr;
    case Kind::kFunc:
      return ptr_ != nullptr;
    // Only the string kinds get here. A new kind without its own case would have its object read
    // as a std::string.
    default:
      return !AsString().empty();
  }
}

}  // namespace tmpl
