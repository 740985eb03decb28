#pragma once

// JSON for records: the types that tmpl::RecordTraits describes (see pkg/tmpl/value.hpp).
//
//   struct Point { int64_t X; std::string Label; std::vector<std::string> Tags; };
//   VORN_TMPL_RECORD(Point, "geo.Point", X, Label, Tags)
//
//   encoding::Marshal(Point{1, "a<b", {}})   -> {"X":1,"Label":"a\u003cb","Tags":null}
//   encoding::Unmarshal(R"({"X":2})", p)      -> p.X == 2, other fields untouched
//
// Field types: bool, integers, floating point, std::string, tmpl::Instant (RFC 3339 text),
// std::vector of any of these, and nested records.

#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/tmpl/value.hpp"

namespace encoding {

// Appends s as a JSON string: quotes, backslash and control bytes escaped, "<", ">", "&",
// U+2028 and U+2029 written as \u escapes so the text is safe inside HTML, and each byte of
// invalid UTF-8 replaced by U+FFFD.
void AppendJSONString(std::string& out, std::string_view s);

// The record as one compact JSON object: members in field order, keys spelled as the field
// names. An empty list is written as null (a C++ vector cannot tell "none" from "empty").
// Fails for an instant outside years 0..9999 and for NaN or infinite numbers.
template <tmpl::IsRecord T>
errors::Result<std::string> Marshal(const T& record);

// Reads a JSON object into the record: members matched to fields by exact key, unknown members
// ignored, null leaves a field as it was except that a list becomes empty. The literal null
// changes nothing. Invalid JSON, a value of the wrong type, an integer out of the field's range
// and an instant that is not RFC 3339 are failures; fields read before the failure keep their
// new values.
template <tmpl::IsRecord T>
errors::Result<> Unmarshal(std::string_view text, T& record);

namespace detail {

// Writing.
errors::Result<> AppendFloat(std::string& out, double value);
errors::Result<> AppendInstant(std::string& out, const tmpl::Instant& value);
void AppendInteger(std::string& out, std::int64_t value);
void AppendUnsigned(std::string& out, std::uint64_t value);

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {};

template <typename T>
errors::Result<> AppendRecord(std::string& out, const T& record);

template <typename M>
errors::Result<> AppendValue(std::string& out, const M& value) {
  if constexpr (std::is_same_v<M, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<M> && std::is_signed_v<M>) {
    AppendInteger(out, value);
  } else if constexpr (std::is_integral_v<M>) {
    AppendUnsigned(out, value);
  } else if constexpr (std::is_floating_point_v<M>) {
    return AppendFloat(out, static_cast<double>(value));
  } else if constexpr (std::is_same_v<M, std::string>) {
    AppendJSONString(out, value);
  } else if constexpr (std::is_same_v<M, tmpl::Instant>) {
    return AppendInstant(out, value);
  } else if constexpr (IsVector<M>::value) {
    if (value.empty()) {
      out += "null";
      return {};
    }
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      if (auto written = AppendValue(out, value[i]); !written) return written;
    }
    out += ']';
  } else if constexpr (tmpl::IsRecord<M>) {
    return AppendRecord(out, value);
  } else {
    static_assert(sizeof(M) == 0, "field type has no JSON form");
  }
  return {};
}

template <typename T>
errors::Result<> AppendRecord(std::string& out, const T& record) {
  errors::Result<> result;
  bool first = true;
  auto member = [&](const auto& field) {
    if (!result) return;
    if (!first) out += ',';
    first = false;
    AppendJSONString(out, field.name);
    out += ':';
    result = AppendValue(out, record.*(field.member));
  };
  out += '{';
  std::apply([&](const auto&... fields) { (member(fields), ...); }, tmpl::RecordTraits<T>::kFields);
  out += '}';
  return result;
}

// Reading: the parsed document stays behind these accessors so that callers do not compile the
// JSON library's header.
using Json = nlohmann::json;
enum class JsonKind { kNull, kBool, kInteger, kUnsigned, kFloat, kString, kArray, kObject };

errors::Result<std::shared_ptr<const Json>> Parse(std::string_view text);
JsonKind KindOf(const Json& json);
const Json* Member(const Json& object, std::string_view key);
std::size_t ArraySize(const Json& array);
const Json& ArrayAt(const Json& array, std::size_t index);
bool GetBool(const Json& json);
std::int64_t GetInteger(const Json& json);
std::uint64_t GetUnsigned(const Json& json);
double GetFloat(const Json& json);
const std::string& GetString(const Json& json);
errors::Result<tmpl::Instant> GetInstant(const Json& json, std::string_view where);
// "json: cannot unmarshal <kind> into <where> of type <type>".
errors::Error Mismatch(const Json& json, std::string_view where, std::string_view type);

template <typename I>
errors::Result<> ReadInteger(const Json& json, I& out, std::string_view where) {
  JsonKind kind = KindOf(json);
  if (kind == JsonKind::kInteger) {
    std::int64_t v = GetInteger(json);
    if constexpr (std::is_signed_v<I>) {
      if (v >= std::numeric_limits<I>::min() && v <= std::numeric_limits<I>::max()) {
        out = static_cast<I>(v);
        return {};
      }
    } else if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<I>::max()) {
      out = static_cast<I>(v);
      return {};
    }
  } else if (kind == JsonKind::kUnsigned) {
    std::uint64_t v = GetUnsigned(json);
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      out = static_cast<I>(v);
      return {};
    }
  }
  return std::unexpected(
      Mismatch(json, where, std::is_signed_v<I> ? "signed integer" : "unsigned integer"));
}

template <typename T>
errors::Result<> ReadRecord(const Json& json, T& record, std::string_view where);

template <typename M>
errors::Result<> ReadValue(const Json& json, M& out, std::string_view where) {
  if (KindOf(json) == JsonKind::kNull) {
    if constexpr (IsVector<M>::value) out.clear();
    return {};
  }
  if constexpr (std::is_same_v<M, bool>) {
    if (KindOf(json) != JsonKind::kBool) return std::unexpected(Mismatch(json, where, "bool"));
    out = GetBool(json);
  } else if constexpr (std::is_integral_v<M>) {
    return ReadInteger(json, out, where);
  } else if constexpr (std::is_floating_point_v<M>) {
    JsonKind kind = KindOf(json);
    if (kind != JsonKind::kFloat && kind != JsonKind::kInteger && kind != JsonKind::kUnsigned) {
      return std::unexpected(Mismatch(json, where, "number"));
    }
    out = static_cast<M>(GetFloat(json));
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (KindOf(json) != JsonKind::kString) return std::unexpected(Mismatch(json, where, "string"));
    out = GetString(json);
  } else if constexpr (std::is_same_v<M, tmpl::Instant>) {
    auto instant = GetInstant(json, where);
    if (!instant) return std::unexpected(instant.error());
    out = std::move(*instant);
  } else if constexpr (IsVector<M>::value) {
    if (KindOf(json) != JsonKind::kArray) return std::unexpected(Mismatch(json, where, "list"));
    M items(ArraySize(json));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto read = ReadValue(ArrayAt(json, i), items[i], where); !read) return read;
    }
    out = std::move(items);
  } else if constexpr (tmpl::IsRecord<M>) {
    return ReadRecord(json, out, where);
  } else {
    static_assert(sizeof(M) == 0, "field type has no JSON form");
  }
  return {};
}

template <typename T>
errors::Result<> ReadRecord(const Json& json, T& record, std::string_view where) {
  if (KindOf(json) == JsonKind::kNull) return {};
  if (KindOf(json) != JsonKind::kObject) {
    return std::unexpected(Mismatch(json, where, tmpl::RecordTraits<T>::kName));
  }
  errors::Result<> result;
  auto member = [&](const auto& field) {
    if (!result) return;
    const Json* value = Member(json, field.name);
    if (value == nullptr) return;
    std::string field_where =
        std::string(tmpl::RecordTraits<T>::kName) + "." + std::string(field.name);
    result = ReadValue(*value, record.*(field.member), field_where);
  };
  std::apply([&](const auto&... fields) { (member(fields), ...); }, tmpl::RecordTraits<T>::kFields);
  return result;
}

}  // namespace detail

template <tmpl::IsRecord T>
errors::Result<std::string> Marshal(const T& record) {
  std::string out;
  if (auto written = detail::AppendRecord(out, record); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

template <tmpl::IsRecord T>
errors::Result<> Unmarshal(std::string_view text, T& record) {
  auto document = detail::Parse(text);
  if (!document) return std::unexpected(document.error());
  return detail::ReadRecord(**document, record, tmpl::RecordTraits<T>::kName);
}

}  // namespace encoding
