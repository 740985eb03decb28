/*
 * Does the part of record JSON that needs no templates: writers that append to a caller's string,
 * and accessors over the nlohmann document, whose full header stays out of the templates' callers.
 * Reading begins at Parse, and its shared document must outlive the pointers and references that
 * Member, ArrayAt and GetString return. The plain getters do not check the kind, so a caller asks
 * KindOf first. Failures travel as errors::Result.
 */
#include "pkg/encoding/json.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "pkg/encoding/time.hpp"
#include "pkg/tmpl/json.hpp"

namespace encoding {

void AppendJSONString(std::string& out, std::string_view s) {
  tmpl::AppendJSONString(out, s, tmpl::InvalidUTF8::kReplacementChar);
}

namespace detail {

void AppendInteger(std::string& out, std::int64_t value) {
  out += std::to_string(value);
}
void AppendUnsigned(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

// Numbers as the shortest text that reads back the same: plain decimals for magnitudes in
// [1e-6, 1e21), exponent form outside, with a one-digit exponent where it fits ("1e-7").
errors::Result<> AppendFloat(std::string& out, double value) {
  if (std::isnan(value) || std::isinf(value)) {
    return errors::Fail("json: unsupported value: " +
                        std::string(std::isnan(value) ? "NaN" : "Inf"));
  }
  char buffer[64];
  double magnitude = std::fabs(value);
  // Zero is tested apart: it lies below 1e-6 and would otherwise be written as "0e+00" instead of
  // "0".
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, end);
  std::size_t n = text.size();
  // to_chars writes at least two exponent digits, so 1e-7 arrives as "1e-07" and loses the byte at
  // n - 2. "1e-10" has a 1 there and stays. Positive exponents start at 21 and need no trimming.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out += text;
  return {};
}

// Formats before it appends, so an instant that has no RFC 3339 form leaves out untouched.
errors::Result<> AppendInstant(std::string& out, const tmpl::Instant& value) {
  auto text = FormatRFC3339(value);
  if (!text) return std::unexpected(text.error());
  out += '"';
  out += *text;
  out += '"';
  return {};
}

errors::Result<std::shared_ptr<const Json>> Parse(std::string_view text) {
  auto document = std::make_shared<Json>(Json::parse(text.begin(), text.end(), nullptr, false));
  if (document->is_discarded()) {
    // Parse again for the message: the fast path above does not throw.
    try {
      Json ignored = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
      return errors::Fail(std::string("json: ") + e.what());
    }
    return errors::Fail("json: invalid document");
  }
  return std::shared_ptr<const Json>(std::move(document));
}

// The library stores a parsed 5 as unsigned and -5 as integer, so readers of integers must handle
// both kinds.
JsonKind KindOf(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return JsonKind::kBool;
    case Json::value_t::number_integer:
      return JsonKind::kInteger;
    case Json::value_t::number_unsigned:
      return JsonKind::kUnsigned;
    case Json::value_t::number_float:
      return JsonKind::kFloat;
    case Json::value_t::string:
      return JsonKind::kString;
    case Json::value_t::array:
      return JsonKind::kArray;
    case Json::value_t::object:
      return JsonKind::kObject;
    default:
      return JsonKind::kNull;
  }
}

// An absent key gives nullptr, while a key whose value is null gives a pointer to that null. The
// pointer leads into object.
const Json* Member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::size_t ArraySize(const Json& array) {
  return array.size();
}
// The index is not checked here; it must be below ArraySize.
const Json& ArrayAt(const Json& array, std::size_t index) {
  return array[index];
}
bool GetBool(const Json& json) {
  return json.get<bool>();
}
std::int64_t GetInteger(const Json& json) {
  return json.get<std::int64_t>();
}
std::uint64_t GetUnsigned(const Json& json) {
  return json.get<std::uint64_t>();
}
// Also converts the two integer kinds, so a floating-point field can read 3.
double GetFloat(const Json& json) {
  return json.get<double>();
}
const std::string& GetString(const Json& json) {
  return json.get_ref<const std::string&>();
}

errors::Result<tmpl::Instant> GetInstant(const Json& json, std::string_view where) {
  if (!json.is_string()) return std::unexpected(Mismatch(json, where, "time.Time"));
  auto instant = ParseRFC3339(GetString(json));
  if (!instant) {
    return errors::Fail("json: " + std::string(where) + ": " + instant.error().message);
  }
  return instant;
}

// Numbers are quoted in the message because their value may be the problem: 300 for an int8_t
// field gives "cannot unmarshal number 300 into geo.Point.X of type signed integer".
errors::Error Mismatch(const Json& json, std::string_view where, std::string_view type) {
  std::string kind;
  switch (KindOf(json)) {
    case JsonKind::kInteger:
    case JsonKind::kUnsigned:
    case JsonKind::kFloat:
      kind = "number " + json.dump();
      break;
    case JsonKind::kObject:
      kind = "object";
      break;
    case JsonKind::kArray:
      kind = "array";
      break;
    case JsonKind::kString:
      kind = "string";
      break;
    case JsonKind::kBool:
      kind = "bool";
      break;
    case JsonKind::kNull:
      kind = "null";
      break;
  }
  return errors::Error{"json: cannot unmarshal " + kind + " into " + std::string(where) +
                       " of type " + std::string(type)};
}

}  // namespace detail

}  // namespace encoding
