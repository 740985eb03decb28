#include "pkg/gen/main.hpp"

#include <array>

#include "pkg/gen/css/css.hpp"
#include "pkg/gen/files.hpp"
#include "pkg/gen/names.hpp"
#include "pkg/gen/passes.hpp"
#include "pkg/gen/print.hpp"
#include "pkg/gen/stylesheet.hpp"

namespace gen {

// Each run starts from an empty rule list, so a second run in one process (a test, a
// regenerating tool) writes only its own rules.
errors::Result<> GeneratePages(const std::string& dir) {
  return GeneratePages(dir, GenerateOptions{});
}

errors::Result<> GeneratePages(const std::string& dir, const GenerateOptions& options) {
  css::appRuleList.clear();
  (void)takeWriteFailure();
  seedNameSource();
  using Pass = errors::Result<> (*)(const std::string&);
  constexpr std::array<Pass, 5> passes = {processTemplate, processPartials, processLayout,
                                          ProcessImg, cleanBlocks};
  for (Pass pass : passes) {
    if (auto result = pass(dir); !result) {
      (void)takeWriteFailure();
      PrintLine(result.error().message);
      return result;
    }
  }
  writeAppStylesheet();
  if (options.syncToDisk) {
    if (auto synced = SyncFileSystem(dir); !synced) keepWriteFailure(synced);
  }
  if (auto unwritten = takeWriteFailure()) {
    PrintLine(unwritten->message);
    return std::unexpected(std::move(*unwritten));
  }
  return {};
}

}  // namespace gen
