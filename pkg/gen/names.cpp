#include "pkg/gen/names.hpp"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>

namespace gen {
namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::mt19937_64& nameSource() {
  static std::mt19937_64 source = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return source;
}

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Uniform in [0, bound) by rejection, spelled out rather than left to the library's
// distribution so that a given seed names the same on every build.
std::uint64_t uniformBelow(std::uint64_t bound) {
  const std::uint64_t threshold = (0 - bound) % bound;  // 2^64 mod bound
  while (true) {
    std::uint64_t draw = nameSource()();
    if (draw >= threshold) return draw % bound;
  }
}

}  // namespace

std::string genRandName(std::size_t length) {
  std::string name;
  name.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    name += kAlphabet[uniformBelow(kAlphabet.size())];
  return name;
}

void seedNameSource() {
  const char* seed = std::getenv("VORN_GEN_SEED");
  if (seed != nullptr && *seed != '\0') nameSource().seed(fnv1a(seed));
}

}  // namespace gen
