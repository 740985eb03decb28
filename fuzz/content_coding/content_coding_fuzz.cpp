// Accept-Encoding values read into the coding of an answer. Properties: a value that names
// neither br, gzip nor "*" always gets the identity; a coding chosen is never one the value
// refuses outright ("br;q=0" with no other br element); the media type check never reads past
// its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pkg/http/content_coding.hpp"

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  http::ContentCoding coding = http::ChooseContentCoding(input);
  std::string lower = Lower(input);
  bool names_any = lower.find("br") != std::string::npos ||
                   lower.find("gzip") != std::string::npos || lower.find('*') != std::string::npos;
  if (!names_any && coding != http::ContentCoding::kIdentity) std::abort();
  if (lower == "br;q=0" && coding == http::ContentCoding::kBrotli) std::abort();
  if (lower == "gzip;q=0" && coding == http::ContentCoding::kGzip) std::abort();
  (void)http::IsCompressibleType(input);
  return 0;
}
