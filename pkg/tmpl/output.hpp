#pragma once

// Appending to an execution's output. A page is some thousands of short pieces (text between
// actions, escaped values, single replacements such as "&lt;"); `std::string::append` takes
// its general, out-of-line path for each. `AppendOutput` writes into the spare capacity
// (the output is reserved ahead) with an inline copy for short pieces, and leaves growth to
// `append`, which grows the buffer geometrically.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tmpl {

namespace output_detail {

// Copies n bytes (n <= 16) with overlapping word moves instead of a call.
[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, size_t n) {
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace output_detail

[[gnu::always_inline]] inline void AppendOutput(std::string& out, const char* s, size_t n) {
  const size_t size = out.size();
  // The same test as resize_and_overwrite's, which lets the compiler drop its growing path.
  if (size + n > out.capacity()) {
    out.append(s, n);
    return;
  }
  // Within capacity resize_and_overwrite neither allocates nor fills.
  out.resize_and_overwrite(size + n, [s, n, size](char* p, size_t total) {
    if (n <= 16) {
      output_detail::CopyShort(p + size, s, n);
    } else {
      std::memcpy(p + size, s, n);
    }
    return total;
  });
}

[[gnu::always_inline]] inline void AppendOutput(std::string& out, std::string_view s) {
  AppendOutput(out, s.data(), s.size());
}

// An integer in decimal, as Go prints it.
[[gnu::always_inline]] inline void AppendDecimal(std::string& out, int64_t i) {
  char buf[24];
  const char* end = std::to_chars(buf, buf + sizeof buf, i).ptr;
  AppendOutput(out, buf, static_cast<size_t>(end - buf));
}

}  // namespace tmpl
