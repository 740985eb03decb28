/*
 * Converts between JSON text and tmpl::Value. Reader is a recursive-descent parser whose methods
 * share one position in the text; each takes over at the first byte of its item and leaves the
 * position just past the item's end. ParseJSONValue builds the value, while ValidateJSON runs the
 * same grammar with building off, so both accept the same texts. AppendJSONValue goes the other
 * way, calling itself for lists and maps and alternating with AppendRecordValue for records.
 */
#include "pkg/encoding/json_value.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "pkg/encoding/json.hpp"

namespace encoding {

namespace {

// Containers are read by recursion, so this bounds the call stack. The outermost container has
// depth 1: a thousand nested arrays pass and one more fails.
constexpr int kMaxDepth = 1000;

// One pass over the text. With build == false it only checks, building nothing.
class Reader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader.
  Reader(std::string_view text, bool build) : text_(text), build_(build) {}

  // Only white space may follow the value: "1 2" fails at byte 2 with "invalid character '2' after
  // top-level value".
  errors::Result<tmpl::Value> Document() {
    SkipSpace();
    auto value = ReadValue(0);
    if (!value) return value;
    SkipSpace();
    if (pos_ < text_.size()) return Invalid("after top-level value");
    return value;
  }

 private:
  // Reports pos_ as it stands, counted from zero, so a method must leave pos_ on the offending
  // byte before it fails.
  std::unexpected<errors::Error> Fail(std::string_view reason) const {
    return errors::Fail("invalid JSON at byte " + std::to_string(pos_) + ": " +
                        std::string(reason));
  }

  // "invalid character 'x' <context>", or the end of input when there is no character.
  std::unexpected<errors::Error> Invalid(std::string_view context) const {
    if (pos_ >= text_.size()) return Fail("unexpected end of JSON input");
    return Fail("invalid character " + Quote(text_[pos_]) + " " + std::string(context));
  }

  static std::string Quote(char c) {
    // Where char is signed, a byte such as 0xE9 is negative and could not index the hex digits; as
    // unsigned it prints as '\xe9'.
    auto u = static_cast<unsigned char>(c);
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    if (u < 0x20 || u >= 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "'\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
      return out + "'";
    }
    return std::string("'") + c + "'";
  }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // The first byte decides the type. depth counts the containers already open, and only objects
  // and arrays add to it. Bytes that start nothing known go to ReadNumber, which rejects them.
  errors::Result<tmpl::Value> ReadValue(int depth) {
    if (pos_ >= text_.size()) return Invalid("looking for beginning of value");
    switch (text_[pos_]) {
      case '{':
        return ReadObject(depth + 1);
      case '[':
        return ReadArray(depth + 1);
      case '"': {
        std::string s;
        if (auto read = ReadString(s); !read) return std::unexpected(read.error());
        // When only checking, a null value stands in for the result; callers look just at success
        // or failure.
        return build_ ? tmpl::Value(std::move(s)) : tmpl::Value();
      }
      case 't':
        return ReadLiteral("true", tmpl::Value(true));
      case 'f':
        return ReadLiteral("false", tmpl::Value(false));
      case 'n':
        return ReadLiteral("null", tmpl::Value());
      default:
        return ReadNumber();
    }
  }

  // pos_ advances with i, so an error points at the first wrong byte: "trux" fails at byte 3,
  // expecting 'e'. Extra letters, as in "truex", are left for the caller to reject.
  errors::Result<tmpl::Value> ReadLiteral(std::string_view word, tmpl::Value value) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (pos_ >= text_.size() || text_[pos_] != word[i]) {
        if (i == 0) return Invalid("looking for beginning of value");
        return Invalid("in literal " + std::string(word) + " (expecting " + Quote(word[i]) + ")");
      }
    }
    return value;
  }

  // Checks the JSON grammar by hand before converting, because strtod alone would also take forms
  // such as "0x10" or "inf".
  errors::Result<tmpl::Value> ReadNumber() {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    if (text_[pos_] == '-') ++pos_;
    if (!digit()) {
      if (pos_ == start) return Invalid("looking for beginning of value");
      return Invalid("in numeric literal");
    }
    // A leading zero ends the integer part. "01" therefore reads as 0, and the caller then rejects
    // the 1.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit())
        ++pos_;
    }
    bool whole = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      whole = false;
      ++pos_;
      if (!digit()) return Invalid("after decimal point in numeric literal");
      while (digit())
        ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      whole = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit()) return Invalid("in exponent of numeric literal");
      while (digit())
        ++pos_;
    }
    if (!build_) return tmpl::Value();
    std::string_view number = text_.substr(start, pos_ - start);
    // Whole numbers stay integers while they fit in 64 signed bits. 9223372036854775808 is one too
    // large, so from_chars reports a range error and the number becomes a double below. "1.0" and
    // "1e3" are always doubles.
    if (whole) {
      std::int64_t i = 0;
      auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), i);
      if (ec == std::errc() && end == number.data() + number.size()) return tmpl::Value(i);
    }
    // strtod needs a terminating NUL, which a view into the middle of the text does not have.
    std::string copy(number);
    return tmpl::Value(std::strtod(copy.c_str(), nullptr));
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Takes exactly four digits and leaves pos_ after them: "00e9" gives 233. The end of the text
  // counts as a bad digit.
  errors::Result<unsigned> ReadHex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      int h = pos_ < text_.size() ? Hex(text_[pos_]) : -1;
      if (h < 0) return Invalid("in \\u hexadecimal character escape");
      code = code * 16 + static_cast<unsigned>(h);
    }
    return code;
  }

  // Picks the length by the size of the code: U+00E9 needs two bytes, 0xC0 | 3 and 0x80 | 0x29,
  // which is C3 A9. ReadUnicodeEscape replaces surrogates before calling.
  static void AppendUTF8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A \u escape, with the second half of a surrogate pair when one follows; a lone surrogate
  // stands for U+FFFD, as in Go.
  errors::Result<> ReadUnicodeEscape(std::string& out) {
    auto code = ReadHex4();
    if (!code) return std::unexpected(code.error());
    unsigned c = *code;
    if (c >= 0xD800 && c < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
      std::size_t back = pos_;
      pos_ += 2;
      auto low = ReadHex4();
      if (!low) return std::unexpected(low.error());
      if (*low >= 0xDC00 && *low < 0xE000) {
        AppendUTF8(out, 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00));
        return {};
      }
      pos_ = back;  // not a pair: the next escape stands on its own
      c = 0xFFFD;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
    return {};
  }

  // Appends the decoded string to out and stops after the closing quote. Without build_, plain
  // runs are skipped but escapes are still appended, so out then holds nothing usable.
  errors::Result<> ReadString(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      std::size_t run = pos_;
      while (pos_ < text_.size()) {
        // Unsigned, so that bytes from 0x80 up count as ordinary text; as negative chars they
        // would pass the u < 0x20 test and be refused. They are copied as they are, with no UTF-8
        // check.
        auto u = static_cast<unsigned char>(text_[pos_]);
        if (u == '"' || u == '\\' || u < 0x20) break;
        ++pos_;
      }
      if (build_) out.append(text_.substr(run, pos_ - run));
      if (pos_ >= text_.size()) return std::unexpected(Fail("unexpected end of JSON input"));
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      // The run also stops at raw control bytes, which JSON allows in a string only as escapes.
      if (c != '\\') return std::unexpected(Invalid("in string literal"));
      ++pos_;
      if (pos_ >= text_.size()) return std::unexpected(Fail("unexpected end of JSON input"));
      char escape = text_[pos_];
      const char* simple = nullptr;
      switch (escape) {
        case '"':
          simple = "\"";
          break;
        case '\\':
          simple = "\\";
          break;
        case '/':
          simple = "/";
          break;
        case 'b':
          simple = "\b";
          break;
        case 'f':
          simple = "\f";
          break;
        case 'n':
          simple = "\n";
          break;
        case 'r':
          simple = "\r";
          break;
        case 't':
          simple = "\t";
          break;
        case 'u': {
          ++pos_;
          if (auto read = ReadUnicodeEscape(out); !read) return read;
          // ReadUnicodeEscape has already moved past its digits; the increment at the loop's end
          // would skip one more byte.
          continue;
        }
        default:
          return std::unexpected(Invalid("in string escape code"));
      }
      out += simple;
      ++pos_;
    }
  }

  errors::Result<tmpl::Value> ReadObject(int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    ++pos_;
    tmpl::Map map;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return build_ ? tmpl::Value(std::move(map)) : tmpl::Value();
    }
    for (;;) {
      SkipSpace();
      // Also tested after a comma, so a trailing one fails: in {"a":1,} the closing brace is not a
      // key.
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        return Invalid("looking for beginning of object key string");
      }
      std::string key;
      if (auto read = ReadString(key); !read) return std::unexpected(read.error());
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Invalid("after object key");
      ++pos_;
      SkipSpace();
      auto value = ReadValue(depth);
      if (!value) return value;
      // A repeated key: the last one counts, as in Go.
      if (build_) map.insert_or_assign(std::move(key), std::move(*value));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return build_ ? tmpl::Value(std::move(map)) : tmpl::Value();
      }
      return Invalid("after object key:value pair");
    }
  }

  errors::Result<tmpl::Value> ReadArray(int depth) {
    if (depth > kMaxDepth) return Fail("exceeded max depth");
    ++pos_;
    tmpl::List list;
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return build_ ? tmpl::Value(std::move(list)) : tmpl::Value();
    }
    for (;;) {
      SkipSpace();
      // After a comma a value must follow, so "[1,]" fails here on the bracket.
      auto value = ReadValue(depth);
      if (!value) return value;
      if (build_) list.push_back(std::move(*value));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return build_ ? tmpl::Value(std::move(list)) : tmpl::Value();
      }
      return Invalid("after array element");
    }
  }

  std::string_view text_;
  bool build_;
  std::size_t pos_ = 0;
};

// Writes the fields in the order the record type lists them, reading each through its getter at
// run time. A record value with no object behind it becomes null.
errors::Result<> AppendRecordValue(std::string& out, const tmpl::Value& value) {
  if (value.record_object() == nullptr) {
    out += "null";
    return {};
  }
  const tmpl::RecordType* type = value.record_type();
  out += '{';
  bool first = true;
  for (const tmpl::RecordField& field : type->fields) {
    if (!first) out += ',';
    first = false;
    AppendJSONString(out, field.name);
    out += ':';
    if (auto written = AppendJSONValue(out, field.get(value.shared_object())); !written) {
      return written;
    }
  }
  out += '}';
  return {};
}

}  // namespace

errors::Result<tmpl::Value> ParseJSONValue(std::string_view text) {
  return Reader(text, true).Document();
}

errors::Result<> ValidateJSON(std::string_view text) {
  auto checked = Reader(text, false).Document();
  if (!checked) return std::unexpected(checked.error());
  return {};
}

// Text is appended as the walk goes, so after a failure out keeps what was written so far: a list
// of 1 and a function leaves "[1,". The caller must drop it.
errors::Result<> AppendJSONValue(std::string& out, const tmpl::Value& value) {
  switch (value.kind()) {
    case tmpl::Kind::kNull:
      out += "null";
      return {};
    case tmpl::Kind::kBool:
      out += value.AsBool() ? "true" : "false";
      return {};
    case tmpl::Kind::kInt:
      detail::AppendInteger(out, value.AsInt());
      return {};
    case tmpl::Kind::kFloat:
      return detail::AppendFloat(out, value.AsFloat());
    // An empty list is written as "[]", whereas the record templates write an empty vector as
    // null.
    case tmpl::Kind::kList: {
      out += '[';
      bool first = true;
      for (const tmpl::Value& element : value.AsList()) {
        if (!first) out += ',';
        first = false;
        if (auto written = AppendJSONValue(out, element); !written) return written;
      }
      out += ']';
      return {};
    }
    case tmpl::Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : value.AsMap()) {
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, key);
        out += ':';
        if (auto written = AppendJSONValue(out, element); !written) return written;
      }
      out += '}';
      return {};
    }
    case tmpl::Kind::kInstant:
      return detail::AppendInstant(out, value.AsInstant());
    case tmpl::Kind::kRecord:
      return AppendRecordValue(out, value);
    case tmpl::Kind::kFunc:
      return errors::Fail("json: unsupported type: func");
    default:  // strings of every kind
      AppendJSONString(out, value.AsString());
      return {};
  }
}

}  // namespace encoding
