#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace form {

// Named text values in the order they came (a query string, the fields of a form). A name may
// come several times; Get answers the first value, All every one.
class Values {
 public:
  using Entry = std::pair<std::string, std::string>;

  // The first value of name, or empty text when there is none.
  std::string_view Get(std::string_view name) const;
  // Every value of name, in order.
  std::vector<std::string_view> All(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Add(std::string name, std::string value);

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// Decodes application/x-www-form-urlencoded text, the form a query string has too:
// "a=1&b=x+y&a=%C3%A9" gives a → "1", "é" and b → "x y". "+" is a space and %XX a byte; a pair
// without "=" is a name with an empty value; empty pairs are skipped. A pair with a malformed
// escape ("%zz", a "%" at the end) or with a ";" is left out, the others are kept.
Values ParseURLEncoded(std::string_view text);

// Decodes "+" and %XX escapes of one name or value. Fails (nothing) on a malformed escape.
bool UnescapeURLEncoded(std::string_view text, std::string& out);

}  // namespace form
