#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "pkg/errors/error.hpp"

// The regenerations of development mode as numbered events that browsers wait for.
namespace render::live {

struct Regeneration {
  std::uint64_t number = 0;              // 0: none since the start
  std::optional<errors::Error> failure;  // when it failed
};

// Announces a finished regeneration; its number is one more than the last.
void Publish(std::optional<errors::Error> failure);

// The latest regeneration.
Regeneration Latest();

// The first regeneration after seen, waiting for it at most bound; the latest (not newer than
// seen) when the bound passes first.
Regeneration After(std::uint64_t seen, std::chrono::milliseconds bound);

}  // namespace render::live
