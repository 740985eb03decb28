#include "pkg/render/generation.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "pkg/gen/main.hpp"
#include "pkg/vorn/server.hpp"

namespace render {

namespace {

std::mutex failureMutex;
std::optional<errors::Error> lastFailure;

}  // namespace

void GeneratePages(const std::string& dir) {
  auto generated = gen::GeneratePages(dir);
  if (generated) {
    SetGenerationFailure(std::nullopt);
    return;
  }
  SetGenerationFailure(generated.error());
  vorn::AddStartNotice(PagesNotServedLine(generated.error()));
}

void SetGenerationFailure(std::optional<errors::Error> failure) {
  std::lock_guard lock(failureMutex);
  lastFailure = std::move(failure);
}

std::optional<errors::Error> GenerationFailure() {
  std::lock_guard lock(failureMutex);
  return lastFailure;
}

std::string PagesNotServedLine(const errors::Error& failure) {
  std::string line =
      "Pages are not being served (every page answers 500) until a generation "
      "succeeds: ";
  for (char c : failure.message)
    line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

bool DevelopmentMode() {
  static const bool on = [] {
    const char* setting = std::getenv("VORN_DEV");
    return setting != nullptr && std::string_view(setting) == "1";
  }();
  return on;
}

}  // namespace render
