#include "pkg/gen/img/img.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pkg/errors/error.hpp"
#include "pkg/errors/system.hpp"
#include "pkg/gen/img/spawn.hpp"
#include "pkg/gen/img/variant.hpp"

namespace img {

namespace {

void printLine(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Whether path can be read as a file, without reading it whole: a directory opens but fails at
// the first read ("read app/route/home/: is a directory").
errors::Result<> checkReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::Fail(errors::SystemFailure("open", path, errno));
  char byte;
  ssize_t got;
  do {
    got = ::read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  const int readError = errno;
  ::close(fd);
  if (got < 0) return errors::Fail(errors::SystemFailure("read", path, readError));
  return {};
}

std::string orZero(std::string value) {
  return value.empty() ? "0" : value;
}

VariantOptions readOptions(const domquery::Node& image) {
  return VariantOptions{
      .w = image.GetAttribute("w"),
      .h = image.GetAttribute("h"),
      .cx = orZero(image.GetAttribute("cx")),
      .cy = orZero(image.GetAttribute("cy")),
      .cw = orZero(image.GetAttribute("cw")),
      .ch = orZero(image.GetAttribute("ch")),
      .q = image.GetAttribute("q"),
  };
}

bool isAbsent(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

constexpr std::chrono::milliseconds kDefaultConverterLimit = std::chrono::seconds(60);

// VORN_CONVERT_TIMEOUT, in seconds (fractions allowed); unset or not a positive number: 60 s.
std::chrono::milliseconds converterLimit() {
  const char* setting = std::getenv("VORN_CONVERT_TIMEOUT");
  if (setting == nullptr || *setting == '\0') return kDefaultConverterLimit;
  char* end = nullptr;
  const double seconds = std::strtod(setting, &end);
  if (*end != '\0' || !(seconds > 0) || seconds > 86400.0 * 365) return kDefaultConverterLimit;
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0)));
}

// Runs the converter. A failed run may leave a truncated file at the variant path; it is removed
// so that later starts do not take it for a finished variant. A file that was there before the
// run (unreadable, or not ours) is never removed. A run stopped at its time limit is printed with
// the image it was converting, since nothing else would tell which one hung.
void makeVariant(const std::string& source, const VariantOptions& options,
                 const std::string& variant) {
  const bool absentBefore = isAbsent(variant);
  const auto converted =
      RunProgramWithin("convert", ConverterArgs(source, options, variant), converterLimit());
  if (converted) return;
  const RunFailure& failure = converted.error();
  printLine(failure.timedOut
                ? "convert " + source + ": " + failure.error.message + " (VORN_CONVERT_TIMEOUT)"
                : failure.error.message);
  if (absentBefore) ::unlink(variant.c_str());
}

long long modifiedNs(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// In development mode (VORN_DEV=1) an edited source image gets its variant made again; otherwise
// a variant, once made, is kept.
bool staleInDevelopment(const std::string& source, const std::string& variant) {
  const char* dev = std::getenv("VORN_DEV");
  if (dev == nullptr || std::string_view(dev) != "1") return false;
  return modifiedNs(source) > modifiedNs(variant);
}

}  // namespace

void Process(const std::string& dir, const domquery::NodePtr& image) {
  const std::string src = image->GetAttribute("src");
  const std::string source = SourcePath(src, dir);
  if (const auto readable = checkReadable(source); !readable) {
    printLine(readable.error().message);
    return;
  }
  const VariantOptions options = readOptions(*image);
  const std::string variant = VariantPath(src, options);
  if (const auto existing = checkReadable(variant);
      existing && !staleInDevelopment(source, variant)) {
    image->SetAttribute("src", "/" + variant);
    return;
  } else if (existing) {
    printLine("refresh " + variant + ": " + source + " is newer");
  } else {
    // Printed for every variant about to be made.
    printLine(existing.error().message);
  }
  makeVariant(source, options, variant);
  image->SetAttribute("src", "/" + variant);
  for (const char* marker : {"webp", "w", "h", "cx", "cy", "cw", "ch"}) {
    image->RemoveAttribute(marker);
  }
}

}  // namespace img
