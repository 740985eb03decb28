/*
 * Checks a token header by running a SAX parser over it; a handler that returns false ends the
 * parse. key() remembers the member name and string() judges the value that follows, so the
 * members may come in either order.
 */
#include "pkg/sess/jwt/header.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace sess::jwt {

namespace {

// Reads the header as a stream of JSON events and stops at the first one that is not part of
// an accepted header; nothing is built in memory.
class HeaderReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // "{}" parses without a refusal, so the presence of alg needs this separate test.
  bool complete() const { return seen_alg_; }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The outermost object arrives at depth 0; an object as a member's value arrives at depth 1 and
  // is refused.
  bool start_object(std::size_t) override { return depth_++ == 0; }
  bool end_object() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    bool* seen = name == "alg" ? &seen_alg_ : name == "typ" ? &seen_typ_ : nullptr;
    if (seen == nullptr || *seen) return false;
    *seen = true;
    key_ = name;
    return true;
  }

  bool string(string_t& value) override {
    if (key_ == "alg") return value == "HS256";
    // key_ is empty when the whole text is one bare string: "JWT" alone passes here and is refused
    // by complete().
    return value == "JWT";
  }

 private:
  int depth_ = 0;
  bool seen_alg_ = false;
  bool seen_typ_ = false;
  std::string key_;
};

}  // namespace

bool IsAcceptedHeader(std::string_view json) {
  HeaderReader reader;
  bool read = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  return read && reader.complete();
}

}  // namespace sess::jwt
