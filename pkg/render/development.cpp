#include "pkg/render/development.hpp"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "pkg/gen/files.hpp"
#include "pkg/gen/main.hpp"
#include "pkg/gen/paths.hpp"
#include "pkg/gen/print.hpp"
#include "pkg/gen/walk.hpp"
#include "pkg/http/handler.hpp"
#include "pkg/render/generation.hpp"
#include "pkg/render/live.hpp"
#include "pkg/render/overlay.hpp"
#include "pkg/render/watch.hpp"
#include "pkg/vorn/router.hpp"

namespace render {

namespace {

constexpr std::chrono::milliseconds kQuiet{40};

// How long saves must be quiet before a regeneration: VORN_DEV_SETTLE_MS (1 to 5000), else 40.
// Editors that write a file in several steps, and tests on a busy machine, may want longer.
std::chrono::milliseconds quietTime() {
  const char* text = std::getenv("VORN_DEV_SETTLE_MS");
  if (text == nullptr) return kQuiet;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, failed] = std::from_chars(text, end, value);
  if (failed != std::errc() || stop != end || value < 1 || value > 5000) return kQuiet;
  return std::chrono::milliseconds(value);
}
constexpr std::chrono::milliseconds kLongest{1000};
// How long one answer on the events path waits for a regeneration; the browser then connects
// again. Short, since the server waits for answers in flight when it stops.
constexpr std::chrono::milliseconds kEventWait{3000};

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isImage(std::string_view name) {
  for (std::string_view ending : {".jpg", ".jpeg", ".png", ".gif", ".webp", ".avif", ".tif",
                                  ".tiff", ".bmp", ".heic", ".JPG", ".JPEG", ".PNG"}) {
    if (name.ends_with(ending)) return true;
  }
  return false;
}

// Editors' backup and swap files, and the generator's own output, change on every save or run.
bool countsAsSource(const std::string& dir, const std::string& path) {
  const std::string name = baseName(path);
  if (name.empty() || name.starts_with('.') || name.starts_with('#') || name.ends_with('~') ||
      name.ends_with(".swp") || name.ends_with(".swx")) {
    return false;
  }
  if (gen::IsPageTemplate(path)) return true;
  return isImage(name) && !path.starts_with(dir + "/pub/gen/") &&
         name.find(".gen.") == std::string::npos;
}

std::uint64_t numberIn(std::string_view text) {
  std::uint64_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// The regeneration the browser saw: the last event id it received, or the one the page was
// rendered after (?g=N).
std::uint64_t seenBy(const http::Request& request) {
  std::uint64_t seen = numberIn(request.header.Get("Last-Event-ID"));
  std::string_view query = request.raw_query;
  if (query.starts_with("g=")) seen = std::max(seen, numberIn(query.substr(2)));
  return seen;
}

void serveEvents(http::ResponseWriter& w, http::Request& request) {
  const std::uint64_t seen = seenBy(request);
  const live::Regeneration regeneration = live::After(seen, kEventWait);
  w.header().Set("Content-Type", "text/event-stream; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  w.Write(overlay::EventStream(regeneration, seen));
}

// The text of every generated template below dir, where the loader tags name their scripts.
std::string generatedText(const std::string& dir) {
  std::string text;
  (void)gen::Walk(dir,
                  [&text](const std::string& path, const std::optional<gen::FileInfo>& info,
                          const std::optional<errors::Error>& error) -> errors::Result<> {
                    if (error || !info || info->isDir || !gen::IsGeneratedTemplate(path)) return {};
                    if (auto page = gen::ReadFile(path)) text += *page;
                    return {};
                  });
  return text;
}

// Every regeneration names its components anew, so without this the scripts of every earlier
// one would pile up.
void removeUnreferencedScripts(const std::string& dir) {
  const std::string scripts = dir + "/pub/gen";
  DIR* listing = ::opendir(scripts.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name.ends_with(".gen.js")) names.push_back(std::move(name));
  }
  ::closedir(listing);
  if (names.empty()) return;
  const std::string referenced = generatedText(dir);
  for (const std::string& name : names) {
    if (referenced.find("pub/gen/" + name) == std::string::npos)
      ::unlink((scripts + "/" + name).c_str());
  }
}

std::unique_ptr<TreeWatch>& watch() {
  static std::unique_ptr<TreeWatch> running;
  return running;
}

}  // namespace

void Regenerate(const std::string& dir) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<errors::Error> failure;
  {
    std::unique_lock lock(PagesLock());
    auto generated = gen::GeneratePages(dir, gen::GenerateOptions{.syncToDisk = false});
    if (!generated) failure = generated.error();
    SetGenerationFailure(failure);
    if (!failure) removeUnreferencedScripts(dir);
  }
  if (failure) {
    gen::PrintLine(PagesNotServedLine(*failure));
    live::Publish(std::move(failure));
    return;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  gen::PrintLine("Regenerated the pages in " + std::to_string(took.count()) + " ms");
  // The browsers reload first; the check only prints, and a failing page shows its own error.
  live::Publish(std::nullopt);
  for (const errors::Error& checked : CheckTemplates(dir))
    gen::PrintLine(checked.message);
}

void StartDevelopmentMode(const std::string& dir) {
  if (!DevelopmentMode() || watch()) return;
  if (auto added = vorn::Router().Handle("GET " + std::string(overlay::kEventsPath), serveEvents);
      !added) {
    gen::PrintLine("development mode: " + added.error().message);
    return;
  }
  auto started = TreeWatch::Start(
      dir, [dir](const std::string& path) { return countsAsSource(dir, path); },
      [dir] { Regenerate(dir); }, quietTime(), kLongest);
  if (!started) {
    gen::PrintLine("development mode: " + started.error().message + "; pages are not watched");
    return;
  }
  watch() = std::move(*started);
  gen::PrintLine("Development mode: watching " + dir + "/ and regenerating on change");
}

}  // namespace render
