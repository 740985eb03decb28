#pragma once

#include <cstddef>
#include <string>

namespace gen {

// length letters, each drawn uniformly from a-z then A-Z. The source is seeded differently on
// every start, unless VORN_GEN_SEED fixed it (seedNameSource).
std::string genRandName(std::size_t length);

// Called at the start of every generator run. When the environment variable VORN_GEN_SEED is
// set (and not empty) the name source is seeded from its text, so the same templates get the
// same names on every start and every instance; otherwise the source stays random.
void seedNameSource();

}  // namespace gen
