#pragma once

#include <expected>
#include <string>
#include <utility>

namespace errors {

// A failure as a value: what went wrong and where, in one message a person can read
// ("listen tcp :3000: bind: address already in use").
struct Error {
  std::string message;
};

// The result of an operation that yields T or fails.
template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace errors
