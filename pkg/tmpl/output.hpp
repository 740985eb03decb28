#pragma once

// Appending to an execution's output. A page is some thousands of short pieces (text between
// actions, escaped values, single replacements such as "&lt;"); `std::string::append` takes
// its general, out-of-line path for each. `AppendOutput` writes into the spare capacity
// (the output is reserved ahead) with an inline copy for short pieces, and leaves growth to
// `append`, which grows the buffer geometrically.

#include <algorithm>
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
    } else if (n <= 32) {
      // Two overlapping 16-byte moves.
      char a[16], b[16];
      std::memcpy(a, s, 16);
      std::memcpy(b, s + n - 16, 16);
      std::memcpy(p + size, a, 16);
      std::memcpy(p + size + n - 16, b, 16);
    } else {
      std::memcpy(p + size, s, n);
    }
    return total;
  });
}

[[gnu::always_inline]] inline void AppendOutput(std::string& out, std::string_view s) {
  AppendOutput(out, s.data(), s.size());
}

namespace output_detail {

[[gnu::noinline]] inline void Grow(std::string& out, size_t room) {
  out.reserve(std::max(out.size() + room, 2 * out.capacity()));
}

}  // namespace output_detail

// Lets `write(char* at)` write at most `room` bytes at the end of `out` and return where it
// stopped. Text made piece by piece (digits, a number's sign and point) goes straight into
// the output: built in a buffer and copied, it would be read back by wide loads that must
// wait for the small stores to land.
template <typename Write>
[[gnu::always_inline]] inline void AppendWritten(std::string& out, size_t room, Write write) {
  const size_t size = out.size();
  if (size + room > out.capacity()) [[unlikely]]
    output_detail::Grow(out, room);
  out.resize_and_overwrite(
      size + room, [&](char* p, size_t) { return static_cast<size_t>(write(p + size) - p); });
}

// Appends what `write_piece(i, end, at)` makes of the input positions [i, n): a bounded piece
// at a time, each with room for `room_per_byte` bytes per input byte. write_piece writes at
// `at`, moves `i` to `end` or beyond (a character may straddle the piece's end, which the
// room allows) and returns where it stopped writing.
template <typename WritePiece>
void AppendInPieces(std::string& out, size_t i, size_t n, size_t room_per_byte,
                    WritePiece write_piece) {
  constexpr size_t kPiece = 512;
  while (i < n) {
    const size_t end = std::min(n, i + kPiece);
    const size_t at = out.size();
    out.resize_and_overwrite(at + (end - i) * room_per_byte, [&](char* buf, size_t) {
      return static_cast<size_t>(write_piece(i, end, buf + at) - buf);
    });
  }
}

// An integer in decimal, as Go prints it.
[[gnu::always_inline]] inline void AppendDecimal(std::string& out, int64_t i) {
  constexpr size_t kLongest = 20;  // -9223372036854775808
  AppendWritten(out, kLongest, [i](char* at) { return std::to_chars(at, at + kLongest, i).ptr; });
}

}  // namespace tmpl
