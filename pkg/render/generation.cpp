/*
 * Generates the pages of a directory, remembers the outcome for the whole process and test-parses
 * the generated templates. GeneratePages records success or failure through SetGenerationFailure,
 * and GenerationFailure hands out a copy of the last one recorded. A mutex guards that record,
 * while PagesLock is a separate lock that callers take around the pages themselves.
 */
#include "pkg/render/generation.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "pkg/gen/main.hpp"
#include "pkg/gen/origin.hpp"
#include "pkg/gen/paths.hpp"
#include "pkg/gen/print.hpp"
#include "pkg/gen/walk.hpp"
#include "pkg/tmpl/html/template.hpp"
#include "pkg/vorn/server.hpp"

namespace render {

namespace {

std::mutex failureMutex;
std::optional<errors::Error> lastFailure;

constexpr int kMaxUnknownFunctions = 256;

// The name in `function "NAME" not defined`, or nothing.
std::optional<std::string> undefinedFunction(const std::string& message) {
  constexpr std::string_view kOpen = "function \"";
  constexpr std::string_view kClose = "\" not defined";
  const std::size_t open = message.find(kOpen);
  if (open == std::string::npos) return std::nullopt;
  const std::size_t close = message.find(kClose, open + kOpen.size());
  if (close == std::string::npos) return std::nullopt;
  // For a message starting with `function "Foo" not defined`, open is 0, close is 13 and kOpen is
  // 10 long, so substr(10, 3) yields Foo.
  return message.substr(open + kOpen.size(), close - open - kOpen.size());
}

// Parses and escapes the template as a request would. The handlers' own functions are not known
// here, so a function the template calls that is not defined is taken to exist: only the
// handler can tell, and its request reports it.
std::optional<errors::Error> checkTemplate(const std::string& path) {
  tmpl::FuncMap funcs;
  funcs["HasRole"] = [](std::span<const tmpl::Value>) -> errors::Result<tmpl::Value> {
    return tmpl::Value(false);
  };
  const std::string name = std::filesystem::path(path).filename().string();
  // A failed parse names one missing function at a time, so a template whose only trouble is two
  // unknown functions parses on the third try.
  for (int tries = 0; tries < kMaxUnknownFunctions; ++tries) {
    auto parsed = tmpl::html::Template::ParseFile(name, path, funcs);
    if (parsed) return std::nullopt;
    auto unknown = undefinedFunction(parsed.error().message);
    if (!unknown || funcs.contains(*unknown))
      return errors::Error{gen::WithOrigin(parsed.error().message, path)};
    funcs[*unknown] = funcs["HasRole"];
  }
  return std::nullopt;
}

}  // namespace

std::vector<errors::Error> CheckTemplates(const std::string& dir) {
  std::vector<errors::Error> failures;
  (void)gen::Walk(dir,
                  [&failures](const std::string& path, const std::optional<gen::FileInfo>& info,
                              const std::optional<errors::Error>& error) -> errors::Result<> {
                    if (error || !info || info->isDir || !gen::IsGeneratedTemplate(path)) return {};
                    if (auto failure = checkTemplate(path)) failures.push_back(std::move(*failure));
                    return {};
                  });
  return failures;
}

void GeneratePages(const std::string& dir) {
  auto generated = gen::GeneratePages(dir);
  if (generated) {
    SetGenerationFailure(std::nullopt);
    // Failures found here are only printed; the recorded outcome stays a success.
    for (const errors::Error& failure : CheckTemplates(dir))
      gen::PrintLine(failure.message);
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
  // Line ends inside the message become spaces, which keeps the notice on one line.
  for (char c : failure.message)
    line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

std::shared_mutex& PagesLock() {
  // Regenerate holds this exclusively while it rewrites the pages and records the outcome, so a
  // reader holding it shared does not meet a regeneration halfway.
  static std::shared_mutex lock;
  return lock;
}

bool DevelopmentMode() {
  // The environment is read once, on the first call, so a later change has no effect; a value such
  // as "true" leaves the mode off.
  static const bool on = [] {
    const char* setting = std::getenv("VORN_DEV");
    return setting != nullptr && std::string_view(setting) == "1";
  }();
  return on;
}

}  // namespace render
