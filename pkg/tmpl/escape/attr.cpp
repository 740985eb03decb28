/*
 * Classifies an HTML attribute by name alone, so that a caller can tell what kind of content its
 * value holds. AttrType first strips a data- or namespace prefix, then looks for an exact match in
 * a sorted constant table, and falls back to name patterns when there is none. The order matters:
 * a table entry overrules the patterns, which is how srclang stays plain although it contains
 * "src". There is no mutable state, so calls are independent of each other.
 */
#include "pkg/tmpl/escape/attr.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tmpl::escape {

namespace {

using enum ContentType;

// Sorted by name for binary search.
constexpr std::array<std::pair<std::string_view, ContentType>, 113> kAttrTypes{{
    {"accept", kPlain},       {"accept-charset", kUnsafe},
    {"action", kURL},         {"alt", kPlain},
    {"archive", kURL},        {"async", kUnsafe},
    {"autocomplete", kPlain}, {"autofocus", kPlain},
    {"autoplay", kPlain},     {"background", kURL},
    {"border", kPlain},       {"challenge", kUnsafe},
    {"charset", kUnsafe},     {"checked", kPlain},
    {"cite", kURL},           {"class", kPlain},
    {"classid", kURL},        {"codebase", kURL},
    {"cols", kPlain},         {"colspan", kPlain},
    {"content", kUnsafe},     {"contenteditable", kPlain},
    {"contextmenu", kPlain},  {"controls", kPlain},
    {"coords", kPlain},       {"crossorigin", kUnsafe},
    {"data", kURL},           {"datetime", kPlain},
    {"default", kPlain},      {"defer", kUnsafe},
    {"dir", kPlain},          {"dirname", kPlain},
    {"disabled", kPlain},     {"draggable", kPlain},
    {"dropzone", kPlain},     {"enctype", kUnsafe},
    {"for", kPlain},          {"form", kUnsafe},
    {"formaction", kURL},     {"formenctype", kUnsafe},
    {"formmethod", kUnsafe},  {"formnovalidate", kUnsafe},
    {"formtarget", kPlain},   {"headers", kPlain},
    {"height", kPlain},       {"hidden", kPlain},
    {"high", kPlain},         {"href", kURL},
    {"hreflang", kPlain},     {"http-equiv", kUnsafe},
    {"icon", kURL},           {"id", kPlain},
    {"ismap", kPlain},        {"keytype", kUnsafe},
    {"kind", kPlain},         {"label", kPlain},
    {"lang", kPlain},         {"language", kUnsafe},
    {"list", kPlain},         {"longdesc", kURL},
    {"loop", kPlain},         {"low", kPlain},
    {"manifest", kURL},       {"max", kPlain},
    {"maxlength", kPlain},    {"media", kPlain},
    {"mediagroup", kPlain},   {"method", kUnsafe},
    {"min", kPlain},          {"multiple", kPlain},
    {"name", kPlain},         {"novalidate", kUnsafe},
    {"open", kPlain},         {"optimum", kPlain},
    {"pattern", kUnsafe},     {"placeholder", kPlain},
    {"poster", kURL},         {"preload", kPlain},
    {"profile", kURL},        {"pubdate", kPlain},
    {"radiogroup", kPlain},   {"readonly", kPlain},
    {"rel", kUnsafe},         {"required", kPlain},
    {"reversed", kPlain},     {"rows", kPlain},
    {"rowspan", kPlain},      {"sandbox", kUnsafe},
    {"scope", kPlain},        {"scoped", kPlain},
    {"seamless", kPlain},     {"selected", kPlain},
    {"shape", kPlain},        {"size", kPlain},
    {"sizes", kPlain},        {"span", kPlain},
    {"spellcheck", kPlain},   {"src", kURL},
    {"srcdoc", kHTML},        {"srclang", kPlain},
    {"srcset", kSrcset},      {"start", kPlain},
    {"step", kPlain},         {"style", kCSS},
    {"tabindex", kPlain},     {"target", kPlain},
    {"title", kPlain},        {"type", kUnsafe},
    {"usemap", kURL},         {"value", kUnsafe},
    {"width", kPlain},        {"wrap", kPlain},
    {"xmlns", kURL},
}};

// A plain substring test, so a match may sit in the middle of a word: "imgsrc" and "curly" both
// count, the second through "url".
bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

// Comparisons are byte for byte, so the name must already be lower case; "HREF" would miss the
// href entry and end as kPlain.
ContentType AttrType(std::string_view name) {
  if (name.starts_with("data-")) {
    // Custom data attributes get the same heuristics as plain names: data-href is a URL.
    name.remove_prefix(5);
  } else if (size_t colon = name.find(':'); colon != std::string_view::npos) {
    // Tested before the prefix is cut, since "xmlns:svg" would otherwise be judged as "svg" and
    // come out plain. A bare "xmlns" has no colon and gets the same answer from the table.
    if (name.substr(0, colon) == "xmlns") return kURL;
    // svg:href and xlink:href are treated as href.
    name.remove_prefix(colon + 1);
  }
  // The search relies on the table staying in byte order; an entry added out of place can make
  // itself or its neighbours unfindable.
  auto it = std::lower_bound(kAttrTypes.begin(), kAttrTypes.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  // lower_bound yields the first entry not less than the name, which may be a different one or the
  // end, hence both checks.
  if (it != kAttrTypes.end() && it->first == name) return it->second;
  // Event handlers, known or not.
  if (name.starts_with("on")) return kJS;
  // Custom attributes such as data-tweetUrl or g:imgSrc tend to hold URLs; treat them so
  // that "javascript:" cannot slip in through them.
  if (Contains(name, "src") || Contains(name, "uri") || Contains(name, "url")) return kURL;
  // Unknown names end here, as does a bare "data-", which is empty once its prefix is gone.
  return kPlain;
}

}  // namespace tmpl::escape
