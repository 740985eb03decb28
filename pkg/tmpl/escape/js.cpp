#include "pkg/tmpl/escape/js.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pkg/tmpl/json.hpp"
#include "pkg/tmpl/output.hpp"
#include "pkg/tmpl/print.hpp"
#include "pkg/tmpl/utf8.hpp"

namespace tmpl::escape {

namespace {

enum class Table { kStr, kStrNorm, kTmplLit, kRegexp };

const char* LowReplacement(unsigned char c) {
  static constexpr const char* kLow[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
  };
  return kLow[c];
}

const char* Replacement(Table table, unsigned char c) {
  if (c < 0x20) return LowReplacement(c);
  // The HTML specials are written as \u escapes so the output can sit in attributes.
  switch (c) {
    case '"':
      return "\\u0022";
    case '&':
      return "\\u0026";
    case '\'':
      return "\\u0027";
    case '+':
      return "\\u002b";
    case '/':
      return "\\/";
    case '<':
      return "\\u003c";
    case '>':
      return "\\u003e";
    default:
      break;
  }
  switch (table) {
    case Table::kStr:
    case Table::kStrNorm:
      if (c == '`') return "\\u0060";
      // The norm table leaves `\` alone: a trusted JS string's escapes stay escapes.
      if (c == '\\' && table == Table::kStr) return "\\\\";
      return nullptr;
    case Table::kTmplLit:
      switch (c) {
        case '`':
          return "\\u0060";
        case '\\':
          return "\\\\";
        case '$':
          return "\\u0024";
        case '{':
          return "\\u007b";
        case '}':
          return "\\u007d";
        default:
          return nullptr;
      }
    case Table::kRegexp:
      switch (c) {
        case '$':
          return "\\$";
        case '(':
          return "\\(";
        case ')':
          return "\\)";
        case '*':
          return "\\*";
        case '-':
          return "\\-";
        case '.':
          return "\\.";
        case '?':
          return "\\?";
        case '[':
          return "\\[";
        case '\\':
          return "\\\\";
        case ']':
          return "\\]";
        case '^':
          return "\\^";
        case '{':
          return "\\{";
        case '|':
          return "\\|";
        case '}':
          return "\\}";
        default:
          return nullptr;
      }
  }
  return nullptr;
}

// Replaces bytes per table, and U+2028 and U+2029, which end lines in JS.
bool Replace(std::string_view s, Table table, std::string& out) {
  size_t written = 0;
  bool changed = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* repl = nullptr;
    size_t w = 1;
    if (c < 0x80) {
      repl = Replacement(table, c);
    } else {
      auto [r, width] = DecodeRune(s.substr(i));
      w = width;
      if (r == 0x2028) repl = "\\u2028";
      if (r == 0x2029) repl = "\\u2029";
    }
    if (repl != nullptr) {
      if (!changed) out.reserve(out.size() + s.size() + 16);
      out.append(s.substr(written, i - written));
      out += repl;
      written = i + w;
      changed = true;
    }
    i += w;
  }
  if (!changed) return false;
  out.append(s.substr(written));
  return true;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
    s.replace(i, from.size(), to);
  }
}

bool IsJSIdentPart(uint32_t r) {
  return r == '$' || r == '_' || (r >= '0' && r <= '9') || (r >= 'A' && r <= 'Z') ||
         (r >= 'a' && r <= 'z');
}

// Go's encoding/json float form: the shortest text that reads back, in %e form only for
// very large and very small magnitudes, with a two-digit exponent at least ("1e-07").
void AppendJSONFloat(double f, std::string& out) {
  double a = std::fabs(f);
  bool exp_form = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  // buf holds the shortest digits that read back, in %e form: d.ddde[+-]XX
  std::string e(buf, res.ptr);
  size_t epos = e.find('e');
  std::string mantissa = e.substr(0, epos);
  int exponent = std::atoi(e.c_str() + epos + 1);
  if (exp_form) {
    out += mantissa;
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int ax = exponent < 0 ? -exponent : exponent;
    if (ax < 10) out += '0';
    out += std::to_string(ax);
    // A small negative exponent loses its leading zero: "1e-07" is written "1e-7".
    size_t last = out.size();
    if (last >= 4 && out[last - 4] == 'e' && out[last - 3] == '-' && out[last - 2] == '0') {
      out.erase(last - 2, 1);
    }
    return;
  }
  // Plain decimal form from the digits and the exponent.
  bool negative = mantissa[0] == '-';
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (negative) out += '-';
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
}

}  // namespace

bool AppendJSON(const Value& v, std::string& out, std::string& error) {
  switch (v.kind()) {
    case Kind::kNull:
      out += "null";
      return true;
    case Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return true;
    case Kind::kInt:
      out += std::to_string(v.AsInt());
      return true;
    case Kind::kFloat: {
      double f = v.AsFloat();
      if (std::isnan(f) || std::isinf(f)) {
        std::string text;
        AppendFloat(text, f);
        error = "json: unsupported value: " + text;
        return false;
      }
      AppendJSONFloat(f, out);
      return true;
    }
    case Kind::kString:
    case Kind::kHTML:
    case Kind::kJS:
    case Kind::kJSStr:
    case Kind::kCSS:
    case Kind::kURL:
    case Kind::kSrcset:
    case Kind::kHTMLAttr:
      AppendJSONString(out, v.AsString());
      return true;
    case Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ',';
        first = false;
        if (!AppendJSON(e, out, error)) return false;
      }
      out += ']';
      return true;
    }
    case Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.AsMap()) {
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, k);
        out += ':';
        if (!AppendJSON(e, out, error)) return false;
      }
      out += '}';
      return true;
    }
    case Kind::kInstant: {
      // time.Time marshals as RFC 3339 with nanoseconds.
      const Instant& t = v.AsInstant();
      auto local = t.time + std::chrono::seconds(t.offset_seconds);
      auto days = std::chrono::floor<std::chrono::days>(local);
      std::chrono::year_month_day ymd{days};
      std::chrono::hh_mm_ss hms{std::chrono::floor<std::chrono::nanoseconds>(local - days)};
      char buf[80];
      std::snprintf(buf, sizeof buf, "\"%04d-%02u-%02uT%02d:%02d:%02d",
                    static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                    static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                    static_cast<int>(hms.minutes().count()),
                    static_cast<int>(hms.seconds().count()));
      out += buf;
      long long ns = hms.subseconds().count();
      if (ns != 0) {
        std::snprintf(buf, sizeof buf, ".%09lld", ns);
        std::string frac = buf;
        while (frac.back() == '0')
          frac.pop_back();
        out += frac;
      }
      if (t.offset_seconds == 0) {
        out += "Z\"";
      } else {
        int off = t.offset_seconds;
        char sign = off < 0 ? '-' : '+';
        off = off < 0 ? -off : off;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d\"", sign, off / 3600, (off / 60) % 60);
        out += buf;
      }
      return true;
    }
    case Kind::kRecord: {
      if (v.record_object() == nullptr) {
        out += "null";
        return true;
      }
      const RecordType* type = v.record_type();
      out += '{';
      bool first = true;
      for (const RecordField& f : type->fields) {
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, f.name);
        out += ':';
        if (!AppendJSON(f.get(v.shared_object()), out, error)) return false;
      }
      out += '}';
      return true;
    }
    case Kind::kFunc:
      error = "json: unsupported type: func(...interface {}) (interface {}, error)";
      return false;
  }
  return false;
}

void AppendJSValEscape(const Value& v, std::string& out) {
  // Numbers and bools are their own JSON, and always padded: they end in a digit or letter.
  if (v.kind() == Kind::kInt) {
    AppendWritten(out, 22, [i = v.AsInt()](char* at) {
      *at = ' ';
      char* end = std::to_chars(at + 1, at + 21, i).ptr;
      *end = ' ';
      return end + 1;
    });
    return;
  }
  if (v.kind() == Kind::kBool) {
    AppendOutput(out, v.AsBool() ? std::string_view(" true ") : std::string_view(" false "));
    return;
  }
  if (v.kind() == Kind::kJS) {
    out += v.AsString();
    return;
  }
  if (v.kind() == Kind::kJSStr) {
    out += '"';
    out += v.AsString();
    out += '"';
    return;
  }
  // The JSON goes after a space, which stays only when the JSON needs padding.
  const size_t start = out.size();
  out += ' ';
  std::string error;
  if (!AppendJSON(v, out, error)) {
    out.resize(start);
    // The message goes into a comment: keep it from ending the comment or the script, and
    // keep a space before it so that `x/{{.}}` cannot turn into a line comment.
    std::string safe;
    for (size_t i = 0; i < error.size(); ++i) {
      if (error.compare(i, 2, "*/") == 0) {
        safe += "* /";
        ++i;
      } else {
        safe += error[i];
      }
    }
    ReplaceAll(safe, "</script", "\\x3C/script");
    ReplaceAll(safe, "<!--", "\\x3C!--");
    out += " /* ";
    out += safe;
    out += " */null ";
    return;
  }
  // A `/` only occurs inside the JSON's strings: written `\/` it cannot end a regexp
  // literal, should the value land in one that was taken for a division.
  if (size_t slash = out.find('/', start + 1); slash != std::string::npos) {
    std::string rest = out.substr(slash);
    out.resize(slash);
    for (char ch : rest) {
      if (ch == '/') out += '\\';
      out += ch;
    }
  }
  std::string_view json(out.data() + start + 1, out.size() - start - 1);
  if (json.empty()) {
    out += "null ";
    return;
  }
  // Keep identifiers and numbers from running into keywords: `x in{{.}}` -> `x in 42 `.
  bool pad = IsJSIdentPart(DecodeRune(json).first) || IsJSIdentPart(LastRune(json));
  if (pad) {
    out += ' ';
  } else {
    out.erase(start, 1);
  }
}

std::string JSValEscape(const Value& v) {
  std::string out;
  AppendJSValEscape(v, out);
  return out;
}

bool JSStrEscape(std::string_view s, ContentType t, std::string& out) {
  return Replace(s, t == ContentType::kJSStr ? Table::kStrNorm : Table::kStr, out);
}

bool JSTmplLitEscape(std::string_view s, ContentType, std::string& out) {
  return Replace(s, Table::kTmplLit, out);
}

bool JSRegexpEscape(std::string_view s, ContentType, std::string& out) {
  if (s.empty()) {
    out += "(?:)";
    return true;
  }
  return Replace(s, Table::kRegexp, out);
}

}  // namespace tmpl::escape
