#include "pkg/encoding/json.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "pkg/encoding/time.hpp"

namespace encoding {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(code >> shift) & 0xf];
}

// The length of the valid UTF-8 sequence at the front of s, or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t ValidUTF8Length(std::string_view s, unsigned& code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned first = byte(0);
  std::size_t length;
  unsigned min;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if ((first & 0xe0) == 0xc0) {
    length = 2, min = 0x80, code = first & 0x1f;
  } else if ((first & 0xf0) == 0xe0) {
    length = 3, min = 0x800, code = first & 0x0f;
  } else if ((first & 0xf8) == 0xf0) {
    length = 4, min = 0x10000, code = first & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3f);
  }
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      s.remove_prefix(1);
      continue;
    }
    unsigned code = 0;
    std::size_t length = ValidUTF8Length(s, code);
    if (length == 0) {
      out += "\xef\xbf\xbd";
      s.remove_prefix(1);
    } else if (code == 0x2028 || code == 0x2029) {
      AppendUnicodeEscape(out, code);
      s.remove_prefix(length);
    } else {
      out.append(s.substr(0, length));
      s.remove_prefix(length);
    }
  }
  out += '"';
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
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, end);
  std::size_t n = text.size();
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out += text;
  return {};
}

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

const Json* Member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::size_t ArraySize(const Json& array) {
  return array.size();
}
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
