/*
 * Keeps the process's argument vector in one function-local static that SetArgs fills and Args
 * exposes.
 */
#include "pkg/utils/args.hpp"

namespace utils {

namespace {

std::vector<std::string>& Storage() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void SetArgs(int argc, char** argv) { Storage().assign(argv, argv + argc); }

const std::vector<std::string>& Args() { return Storage(); }

}  // namespace utils
