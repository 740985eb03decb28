#pragma once

// The dynamic value of templates and of the request context.
//
// A Value is small (32 bytes) and cheap to copy: scalars are held inline, strings, lists,
// maps, instants, records and functions behind a shared pointer, so copies share the same
// object as Go's strings, slices and maps do. Values are immutable once built.
//
// Records are C++ types whose fields templates read by name. A type becomes a record by
// specialising RecordTraits (or with the VORN_TMPL_RECORD macro at namespace scope):
//
//   struct Sess { int64_t User_id; std::string User_name; std::vector<std::string> Roles; };
//   VORN_TMPL_RECORD(Sess, "sess.Sess", User_id, User_name, Roles)
//
//   auto s = std::make_shared<Sess>(...);
//   ctx["Sess"] = tmpl::Value::FromRecord(s);          // Go's *Sess: prints as &{...}
//   const Sess* back = ctx["Sess"].AsRecord<Sess>();   // nullptr when it is no Sess

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/map.hpp"

namespace tmpl {

class Value;

// The kinds of value. The trusted kinds are strings whose content the author vouches for in
// one context (Go's template.HTML, template.JS, ...); they hold their text like a string.
enum class Kind : uint8_t {
  kNull,
  kBool,
  kInt,
  kFloat,
  kString,
  kHTML,
  kJS,
  kJSStr,
  kCSS,
  kURL,
  kSrcset,
  kHTMLAttr,
  kList,
  kMap,
  kInstant,
  kRecord,
  kFunc,
};

using List = std::vector<Value>;
using Map = SortedMap<Value>;
// A function callable from templates: its arguments, and a value or a failure. A failure's
// message is reported by the executor as `error calling NAME: MESSAGE`.
using Function = std::function<errors::Result<Value>(std::span<const Value>)>;
// A function that writes its result as text at the end of `out` instead of returning a
// value: the form for escapers, which end nearly every action, so that their text goes
// straight into the page. Anywhere else in a pipeline its text becomes a string value.
using AppendFunction =
    std::function<errors::Result<void>(std::string& out, std::span<const Value>)>;
// The fast form of an append function that cannot fail, for its usual call: one value that is
// present. It writes exactly what the function writes for that one argument, and depends on
// nothing else (the executor may copy what it wrote for the same value before); `context` is
// the writer's own state (or null).
struct ValueWriter {
  void (*write)(const void* context, std::string& out, const Value& value) = nullptr;
  const void* context = nullptr;

  explicit operator bool() const { return write != nullptr; }
  void operator()(std::string& out, const Value& value) const { write(context, out, value); }
};

// A point in time with the zone it is shown in (Go's time.Time without a monotonic reading).
struct Instant {
  std::chrono::sys_time<std::chrono::nanoseconds> time;
  int offset_seconds = 0;  // east of UTC
  std::string zone;        // abbreviation, "UTC", "CET"; "" prints as the numeric offset

  // The instant in the process's local time zone.
  static Instant Local(std::chrono::system_clock::time_point t);
  static Instant Utc(std::chrono::system_clock::time_point t);
};

// One readable field of a record: its name and how to read it from a record object.
struct RecordField {
  std::string_view name;
  // `self` points at the record object; the result may share ownership with it.
  Value (*get)(const std::shared_ptr<const void>& self);
};

// The description of one record type; one instance per C++ type, found by address.
struct RecordType {
  std::string_view name;  // the type's name in messages and %T-like output, "sess.Sess"
  std::vector<RecordField> fields;

  const RecordField* Find(std::string_view field) const {
    for (const RecordField& f : fields) {
      if (f.name == field) return &f;
    }
    return nullptr;
  }
};

// Specialise for a record type T:
//   static constexpr std::string_view kName = "pkg.T";
//   static constexpr auto kFields = std::make_tuple(tmpl::Field("A", &T::A), ...);
template <typename T>
struct RecordTraits;

template <typename C, typename M>
struct Field {
  std::string_view name;
  M C::*member;
  constexpr Field(std::string_view n, M C::*m) : name(n), member(m) {}
};

template <typename T>
concept IsRecord = requires {
  RecordTraits<T>::kName;
  RecordTraits<T>::kFields;
};

template <typename T>
const RecordType& RecordTypeOf();

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::kBool) { scalar_.b = b; }
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Value(I i)
      : kind_(Kind::kInt) {
    scalar_.i = static_cast<int64_t>(i);
  }
  Value(double f) : kind_(Kind::kFloat) { scalar_.f = f; }
  Value(float f) : Value(static_cast<double>(f)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(std::string s) : Value(Kind::kString, std::move(s)) {}
  Value(List list) : kind_(Kind::kList), ptr_(std::make_shared<const List>(std::move(list))) {}
  Value(std::vector<std::string> strings);
  Value(Map map) : kind_(Kind::kMap), ptr_(std::make_shared<const Map>(std::move(map))) {}
  Value(Instant t) : kind_(Kind::kInstant), ptr_(std::make_shared<const Instant>(std::move(t))) {}
  Value(Function f) : kind_(Kind::kFunc), ptr_(std::make_shared<const Function>(std::move(f))) {}

  // A string of one of the string kinds (kString or a trusted kind).
  Value(Kind string_kind, std::string s)
      : kind_(string_kind), ptr_(std::make_shared<const std::string>(std::move(s))) {}
  static Value HTML(std::string s) { return Value(Kind::kHTML, std::move(s)); }
  static Value JS(std::string s) { return Value(Kind::kJS, std::move(s)); }
  static Value JSStr(std::string s) { return Value(Kind::kJSStr, std::move(s)); }
  static Value CSS(std::string s) { return Value(Kind::kCSS, std::move(s)); }
  static Value URL(std::string s) { return Value(Kind::kURL, std::move(s)); }
  static Value Srcset(std::string s) { return Value(Kind::kSrcset, std::move(s)); }
  static Value HTMLAttr(std::string s) { return Value(Kind::kHTMLAttr, std::move(s)); }

  // Shared forms: the value refers to the given object (which must not change afterwards).
  static Value FromString(std::shared_ptr<const std::string> s, Kind kind = Kind::kString);
  static Value FromList(std::shared_ptr<const List> list);
  static Value FromMap(std::shared_ptr<const Map> map);
  static Value FromInstant(std::shared_ptr<const Instant> t);

  // A pointer to a record (Go's *T): fields read through it, prints as &{...}; a null
  // pointer is a nil *T.
  template <typename T>
  requires IsRecord<std::remove_const_t<T>>
  static Value FromRecord(std::shared_ptr<T> record) {
    return Value(&RecordTypeOf<std::remove_const_t<T>>(),
                 std::shared_ptr<const void>(std::move(record)), true);
  }
  // A record value (Go's T): prints as {...}.
  template <typename T>
  requires IsRecord<std::remove_const_t<T>>
  static Value FromRecordValue(std::shared_ptr<T> record) {
    return Value(&RecordTypeOf<std::remove_const_t<T>>(),
                 std::shared_ptr<const void>(std::move(record)), false);
  }
  template <IsRecord T>
  static Value FromRecordValue(T record) {
    return FromRecordValue(std::make_shared<const T>(std::move(record)));
  }
  // The untyped form, for code that holds a record type and object already.
  static Value FromRecordObject(const RecordType* type, std::shared_ptr<const void> object,
                                bool pointer) {
    return Value(type, std::move(object), pointer);
  }

  // The result of reading an absent map key or field of nothing: a null that templates
  // print as "<no value>" (or as empty text, see MissingKey). Functions receive it as null.
  static Value Missing() {
    Value v;
    v.pointer_ = true;
    return v;
  }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsMissing() const { return kind_ == Kind::kNull && pointer_; }
  // kString or one of the trusted kinds.
  bool IsStringKind() const { return kind_ >= Kind::kString && kind_ <= Kind::kHTMLAttr; }
  bool IsNumber() const { return kind_ == Kind::kInt || kind_ == Kind::kFloat; }

  // Accessors; each requires the matching kind.
  bool AsBool() const { return scalar_.b; }
  int64_t AsInt() const { return scalar_.i; }
  double AsFloat() const { return scalar_.f; }
  const std::string& AsString() const { return *static_cast<const std::string*>(ptr_.get()); }
  const List& AsList() const { return *static_cast<const List*>(ptr_.get()); }
  const Map& AsMap() const { return *static_cast<const Map*>(ptr_.get()); }
  const Instant& AsInstant() const { return *static_cast<const Instant*>(ptr_.get()); }
  const Function& AsFunction() const { return *static_cast<const Function*>(ptr_.get()); }

  // Records: the type, the object (null for a nil pointer) and whether it is a pointer.
  const RecordType* record_type() const { return kind_ == Kind::kRecord ? scalar_.type : nullptr; }
  const void* record_object() const { return ptr_.get(); }
  const std::shared_ptr<const void>& shared_object() const { return ptr_; }
  bool is_pointer() const { return kind_ == Kind::kRecord && pointer_; }
  // The record object as T, or nullptr when the value is not a (non-nil) T.
  template <IsRecord T>
  const T* AsRecord() const {
    if (kind_ != Kind::kRecord || scalar_.type != &RecordTypeOf<T>()) return nullptr;
    return static_cast<const T*>(ptr_.get());
  }

  // Go's fmt.Sprint of this one value (%v).
  std::string ToString() const;
  void AppendTo(std::string& out) const;
  // Go's name for the value's type in messages: "string", "int", "float64", "bool",
  // "[]interface {}", "map[string]interface {}", "time.Time", "*sess.Sess", "template.HTML".
  std::string TypeName() const;
  // The truth of if, with, and, or, not: false for nil, false, 0, "", an empty list or map
  // and a nil record pointer; true for everything else.
  bool IsTrue() const;

 private:
  // A value of `kind` whose object (string, list, map or instant) is `object`.
  static Value Holding(Kind kind, std::shared_ptr<const void> object);
  Value(const RecordType* type, std::shared_ptr<const void> object, bool pointer)
      : kind_(Kind::kRecord), pointer_(pointer), ptr_(std::move(object)) {
    scalar_.type = type;
  }

  Kind kind_ = Kind::kNull;
  bool pointer_ = false;
  union {
    bool b;
    int64_t i;
    double f;
    const RecordType* type;
  } scalar_{.i = 0};
  std::shared_ptr<const void> ptr_;
};

// Converts a record field to a Value, sharing ownership with the record (`self`) where the
// field is a string, list, map, instant or nested record, so reading a field copies nothing.
namespace detail {

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
  using element = std::remove_const_t<T>;
};

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename E, typename C, typename A>
struct IsStringMap<std::map<std::string, E, C, A>> : std::true_type {};

template <typename M>
Value FieldToValue(const M& field, const std::shared_ptr<const void>& self) {
  if constexpr (std::is_same_v<M, Value>) {
    return field;
  } else if constexpr (std::is_same_v<M, bool>) {
    return Value(field);
  } else if constexpr (std::is_integral_v<M>) {
    return Value(static_cast<int64_t>(field));
  } else if constexpr (std::is_floating_point_v<M>) {
    return Value(static_cast<double>(field));
  } else if constexpr (std::is_same_v<M, std::string>) {
    return Value::FromString(std::shared_ptr<const std::string>(self, &field));
  } else if constexpr (std::is_same_v<M, List>) {
    return Value::FromList(std::shared_ptr<const List>(self, &field));
  } else if constexpr (std::is_same_v<M, Map>) {
    return Value::FromMap(std::shared_ptr<const Map>(self, &field));
  } else if constexpr (std::is_same_v<M, Instant>) {
    return Value::FromInstant(std::shared_ptr<const Instant>(self, &field));
  } else if constexpr (std::is_same_v<M, std::chrono::system_clock::time_point>) {
    return Value(Instant::Local(field));
  } else if constexpr (IsVector<M>::value) {
    // Elements share ownership with the record like fields do.
    List list;
    list.reserve(field.size());
    for (const auto& element : field)
      list.push_back(FieldToValue(element, self));
    return Value(std::move(list));
  } else if constexpr (IsStringMap<M>::value) {
    Map map;
    map.reserve(field.size());
    for (const auto& [key, element] : field)
      map.emplace(key, FieldToValue(element, self));
    return Value(std::move(map));
  } else if constexpr (std::is_same_v<M, Function>) {
    return Value(field);
  } else if constexpr (IsRecord<M>) {
    return Value::FromRecordValue(std::shared_ptr<const M>(self, &field));
  } else if constexpr (std::is_pointer_v<M> &&
                       IsRecord<std::remove_cv_t<std::remove_pointer_t<M>>>) {
    // A raw pointer field does not own its target; the record is assumed to outlive reads.
    using Target = std::remove_cv_t<std::remove_pointer_t<M>>;
    return Value::FromRecord(std::shared_ptr<const Target>(self, field));
  } else if constexpr (IsSharedPtr<M>::value) {
    using Target = typename IsSharedPtr<M>::element;
    static_assert(IsRecord<Target>, "shared_ptr field of a type without RecordTraits");
    return Value::FromRecord(std::shared_ptr<const Target>(field));
  } else {
    static_assert(sizeof(M) == 0, "record field type has no template value form");
  }
}

template <typename T, std::size_t I>
Value GetField(const std::shared_ptr<const void>& self) {
  const auto& field = std::get<I>(RecordTraits<T>::kFields);
  const T* object = static_cast<const T*>(self.get());
  return FieldToValue(object->*(field.member), self);
}

template <typename T, std::size_t... I>
RecordType MakeRecordType(std::index_sequence<I...>) {
  return RecordType{RecordTraits<T>::kName,
                    {RecordField{std::get<I>(RecordTraits<T>::kFields).name, &GetField<T, I>}...}};
}

}  // namespace detail

template <typename T>
const RecordType& RecordTypeOf() {
  static const RecordType type = detail::MakeRecordType<T>(
      std::make_index_sequence<std::tuple_size_v<decltype(RecordTraits<T>::kFields)>>());
  return type;
}

}  // namespace tmpl

// VORN_TMPL_RECORD(Type, "pkg.Type", Field1, Field2, ...): makes Type a record whose listed
// fields templates read by their own names. Use at global namespace scope (up to 24 fields).
#define VORN_TMPL_FIELD_(T, f) ::tmpl::Field(#f, &T::f)
#define VORN_TMPL_EACH_1_(T, a) VORN_TMPL_FIELD_(T, a)
#define VORN_TMPL_EACH_2_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_1_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_3_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_2_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_4_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_3_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_5_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_4_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_6_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_5_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_7_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_6_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_8_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_7_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_9_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_8_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_10_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_9_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_11_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_10_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_12_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_11_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_13_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_12_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_14_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_13_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_15_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_14_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_16_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_15_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_17_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_16_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_18_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_17_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_19_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_18_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_20_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_19_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_21_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_20_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_22_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_21_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_23_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_22_(T, __VA_ARGS__)
#define VORN_TMPL_EACH_24_(T, a, ...) VORN_TMPL_FIELD_(T, a), VORN_TMPL_EACH_23_(T, __VA_ARGS__)
#define VORN_TMPL_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, \
                        _17, _18, _19, _20, _21, _22, _23, _24, N, ...)                        \
  VORN_TMPL_EACH_##N##_
#define VORN_TMPL_FIELDS_(T, ...)                                                                \
  VORN_TMPL_PICK_(__VA_ARGS__, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, \
                  7, 6, 5, 4, 3, 2, 1)                                                           \
  (T, __VA_ARGS__)
#define VORN_TMPL_RECORD(T, type_name, ...)                                             \
  template <>                                                                           \
  struct tmpl::RecordTraits<T> {                                                        \
    static constexpr std::string_view kName = type_name;                                \
    static constexpr auto kFields = std::make_tuple(VORN_TMPL_FIELDS_(T, __VA_ARGS__)); \
  };
