#include "pkg/gen/main.hpp"

namespace gen {

errors::Result<> GeneratePages(const std::string&) { return {}; }

}  // namespace gen
