#include "pkg/sess/base64/base64url.hpp"

#include <array>
#include <cstdint>

namespace sess::base64 {

namespace {

constexpr std::string_view kStdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURLAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> MakeDecodeMap(std::string_view alphabet) {
  std::array<std::uint8_t, 256> map{};
  for (auto& entry : map)
    entry = kInvalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    map[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return map;
}

constexpr std::array<std::uint8_t, 256> kDecodeMap = MakeDecodeMap(kStdAlphabet);
constexpr std::array<std::uint8_t, 256> kURLDecodeMap = MakeDecodeMap(kURLAlphabet);

errors::Error Corrupt(std::size_t at) {
  return errors::Error{"illegal base64 data at input byte " + std::to_string(at)};
}

bool IsNewline(char c) {
  return c == '\n' || c == '\r';
}

void SkipNewlines(std::string_view src, std::size_t& at) {
  while (at < src.size() && IsNewline(src[at]))
    ++at;
}

// Decodes one quantum of up to four characters starting at `at`, appending its bytes to out.
// Mirrors the standard padded decoder: line ends are skipped, padding must be complete and
// must end the input. Returns false at the end of the input.
errors::Result<bool> DecodeQuantum(std::string_view src, std::size_t& at, std::string& out) {
  std::uint8_t sextets[4] = {0, 0, 0, 0};
  std::size_t length = 4;
  for (std::size_t j = 0; j < 4; ++j) {
    if (at == src.size()) {
      if (j == 0) return false;
      return std::unexpected(Corrupt(at - j));
    }
    char in = src[at++];
    std::uint8_t value = kDecodeMap[static_cast<unsigned char>(in)];
    if (value != kInvalid) {
      sextets[j] = value;
      continue;
    }
    if (IsNewline(in)) {
      --j;
      continue;
    }
    if (in != kPad) return std::unexpected(Corrupt(at - 1));
    // Padding: only after two or three characters, and it ends the input.
    if (j < 2) return std::unexpected(Corrupt(at - 1));
    if (j == 2) {
      SkipNewlines(src, at);
      if (at == src.size()) return std::unexpected(Corrupt(src.size()));
      if (src[at] != kPad) return std::unexpected(Corrupt(at - 1));
      ++at;
    }
    SkipNewlines(src, at);
    if (at < src.size()) return std::unexpected(Corrupt(at));
    length = j;
    break;
  }
  std::uint32_t bits = std::uint32_t{sextets[0]} << 18 | std::uint32_t{sextets[1]} << 12 |
                       std::uint32_t{sextets[2]} << 6 | std::uint32_t{sextets[3]};
  out.push_back(static_cast<char>(bits >> 16));
  if (length >= 3) out.push_back(static_cast<char>(bits >> 8));
  if (length == 4) out.push_back(static_cast<char>(bits));
  return length == 4;
}

errors::Result<std::string> DecodeStd(std::string_view src) {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  std::size_t at = 0;
  while (true) {
    auto more = DecodeQuantum(src, at, out);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  return out;
}

}  // namespace

std::string EncodeURL(std::string_view data) {
  // Writes the standard alphabet's URL-safe twin directly, and no padding.
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return std::uint32_t{static_cast<unsigned char>(data[k])}; };
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t bits = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(kURLAlphabet[bits >> 18 & 63]);
    out.push_back(kURLAlphabet[bits >> 12 & 63]);
    out.push_back(kURLAlphabet[bits >> 6 & 63]);
    out.push_back(kURLAlphabet[bits & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  std::uint32_t bits = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
  out.push_back(kURLAlphabet[bits >> 18 & 63]);
  out.push_back(kURLAlphabet[bits >> 12 & 63]);
  if (rest == 2) out.push_back(kURLAlphabet[bits >> 6 & 63]);
  return out;
}

errors::Result<std::string> DecodeURL(std::string_view data) {
  std::string standard(data);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  switch (standard.size() % 4) {
    case 2:
      standard += "==";
      break;
    case 3:
      standard += "=";
      break;
    default:
      break;
  }
  return DecodeStd(standard);
}

errors::Result<std::string> DecodeCanonicalURL(std::string_view data) {
  // A last group of one character carries six bits, less than a byte.
  if (data.size() % 4 == 1) return std::unexpected(Corrupt(data.size() - 1));
  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;  // bits in `bits` not yet written out
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint8_t value = kURLDecodeMap[static_cast<unsigned char>(data[i])];
    if (value == kInvalid) return std::unexpected(Corrupt(i));
    bits = (bits << 6 | value) & 0xfff;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>(bits >> held));
    }
  }
  // What is left over is the padding of the last character, which EncodeURL writes as zeros.
  if ((bits & ((1u << held) - 1)) != 0) return std::unexpected(Corrupt(data.size() - 1));
  return out;
}

}  // namespace sess::base64
