/*
 * Turns JSON text into the values that templates take. ValueFromJSON parses the text and reports
 * bad input as an error, then Convert walks the parsed tree recursively and builds a matching tree
 * of lists, maps and scalars.
 */
#include "tools/vorn-render/json_data.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <utility>

namespace vorn_render {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<std::string_view, tmpl::Kind>, 7> kTrustedKeys{{
    {"$html", tmpl::Kind::kHTML},
    {"$js", tmpl::Kind::kJS},
    {"$jsstr", tmpl::Kind::kJSStr},
    {"$css", tmpl::Kind::kCSS},
    {"$url", tmpl::Kind::kURL},
    {"$srcset", tmpl::Kind::kSrcset},
    {"$attr", tmpl::Kind::kHTMLAttr},
}};

tmpl::Value Convert(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return tmpl::Value();
    case json::value_t::boolean:
      return tmpl::Value(j.get<bool>());
    case json::value_t::number_integer:
      return tmpl::Value(j.get<int64_t>());
    case json::value_t::number_unsigned: {
      auto u = j.get<uint64_t>();
      // The parser stores non-negative integers as unsigned, so a plain 5 comes through here too.
      // Above INT64_MAX the number becomes a double and may lose its low digits:
      // 18446744073709551615 turns into 18446744073709551616.
      if (u > static_cast<uint64_t>(INT64_MAX)) return tmpl::Value(static_cast<double>(u));
      return tmpl::Value(static_cast<int64_t>(u));
    }
    case json::value_t::number_float:
      return tmpl::Value(j.get<double>());
    case json::value_t::string:
      return tmpl::Value(j.get<std::string>());
    case json::value_t::array: {
      tmpl::List list;
      list.reserve(j.size());
      for (const json& e : j)
        list.push_back(Convert(e));
      return tmpl::Value(std::move(list));
    }
    case json::value_t::object: {
      // Both conditions must hold: {"$html": "<b>"} becomes HTML content, but with a second key or
      // a value that isn't a string the object stays an ordinary map.
      if (j.size() == 1 && j.begin().value().is_string()) {
        for (const auto& [key, kind] : kTrustedKeys) {
          if (j.begin().key() == key)
            return tmpl::Value(kind, j.begin().value().get<std::string>());
        }
      }
      tmpl::Map map;
      for (auto it = j.begin(); it != j.end(); ++it)
        map.emplace(it.key(), Convert(it.value()));
      return tmpl::Value(std::move(map));
    }
    default:
      return tmpl::Value();
  }
}

}  // namespace

errors::Result<tmpl::Value> ValueFromJSON(std::string_view text) {
  json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, bad text yields a discarded value. It must be caught here, since Convert
  // would turn it into an empty value and hide the error.
  if (j.is_discarded()) return errors::Fail("invalid JSON data");
  return Convert(j);
}

}  // namespace vorn_render
