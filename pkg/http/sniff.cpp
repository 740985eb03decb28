#include "pkg/http/sniff.hpp"

#include <array>
#include <cstdint>

namespace http {

namespace {

constexpr std::string_view kHTML = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kBinary = "application/octet-stream";

bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// A byte that ends a tag name: the HTML markers only count when one follows them.
bool IsTagTerminator(unsigned char c) {
  return c == ' ' || c == '>';
}

// Control bytes that never occur in text (the "binary data bytes" of the sniffing rules).
bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// A marker compared case-insensitively after leading whitespace, followed by a tag terminator.
bool MatchesHTMLMarker(std::string_view data, std::string_view marker) {
  if (data.size() < marker.size() + 1) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    auto want = static_cast<unsigned char>(marker[i]);
    auto have = static_cast<unsigned char>(data[i]);
    if (want >= 'A' && want <= 'Z') have &= 0xdf;
    if (want != have) return false;
  }
  return IsTagTerminator(static_cast<unsigned char>(data[marker.size()]));
}

constexpr std::array<std::string_view, 17> kHTMLMarkers = {"<!DOCTYPE HTML",
                                                           "<HTML",
                                                           "<HEAD",
                                                           "<SCRIPT",
                                                           "<IFRAME",
                                                           "<H1",
                                                           "<DIV",
                                                           "<FONT",
                                                           "<TABLE",
                                                           "<A",
                                                           "<STYLE",
                                                           "<TITLE",
                                                           "<B",
                                                           "<BODY",
                                                           "<BR",
                                                           "<P",
                                                           "<!--"};

// A signature: the bytes under the mask must equal the pattern. An empty mask means all
// bits count. Patterns are written with their full length, so the data must be that long.
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
  bool skip_whitespace = false;
};

bool Matches(std::string_view data, const Signature& sig) {
  if (data.size() < sig.pattern.size()) return false;
  for (size_t i = 0; i < sig.pattern.size(); ++i) {
    auto have = static_cast<unsigned char>(data[i]);
    if (!sig.mask.empty()) have &= static_cast<unsigned char>(sig.mask[i]);
    if (have != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// In the order the sniffing rules try them; the first match wins.
constexpr std::array kSignatures = {
    Signature{"<?xml"sv, ""sv, "text/xml; charset=utf-8"sv, true},
    Signature{"%PDF-"sv, ""sv, "application/pdf"sv},
    Signature{"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
    // Byte-order marks.
    Signature{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    Signature{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    Signature{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
    // Images.
    Signature{"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
    Signature{"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
    Signature{"BM"sv, ""sv, "image/bmp"sv},
    Signature{"GIF87a"sv, ""sv, "image/gif"sv},
    Signature{"GIF89a"sv, ""sv, "image/gif"sv},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, ""sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
    // Audio and video, in the prescribed order (MP4 is checked after these by code).
    Signature{".snd"sv, ""sv, "audio/basic"sv},
    Signature{"FORM\x00\x00\x00\x00"
              "AIFF"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    Signature{"ID3"sv, ""sv, "audio/mpeg"sv},
    Signature{"OggS\x00"sv, ""sv, "application/ogg"sv},
    Signature{"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"sv},
    Signature{"RIFF\x00\x00\x00\x00"
              "AVI "sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    Signature{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
              "audio/wave"sv},
};

// Signatures tried after the MP4 box check.
constexpr std::array kLateSignatures = {
    Signature{"\x1A\x45\xDF\xA3"sv, ""sv, "video/webm"sv},
    // Embedded OpenType: 34 bytes of anything, then "LP".
    Signature{"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
              "application/vnd.ms-fontobject"sv},
    Signature{"\x00\x01\x00\x00"sv, ""sv, "font/ttf"sv},
    Signature{"OTTO"sv, ""sv, "font/otf"sv},
    Signature{"ttcf"sv, ""sv, "font/collection"sv},
    Signature{"wOFF"sv, ""sv, "font/woff"sv},
    Signature{"wOF2"sv, ""sv, "font/woff2"sv},
    // Archives.
    Signature{"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
    Signature{"PK\x03\x04"sv, ""sv, "application/zip"sv},
    Signature{"Rar!\x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
    Signature{"Rar!\x1A\x07\x01\x00"sv, ""sv, "application/x-rar-compressed"sv},
    Signature{"\x00"
              "asm"sv,
              ""sv, "application/wasm"sv},
};

std::uint32_t BigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// An ISO base media file whose "ftyp" box names an "mp4" brand (major or compatible).
bool IsMP4(std::string_view data) {
  if (data.size() < 12) return false;
  std::uint32_t box_size = BigEndian32(data);
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (std::uint32_t at = 8; at < box_size; at += 4) {
    if (at == 12) continue;  // the minor version of the major brand
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

bool Matches(std::string_view data, std::string_view after_ws, const Signature& sig) {
  return Matches(sig.skip_whitespace ? after_ws : data, sig);
}

}  // namespace

std::string_view DetectContentType(std::string_view first_bytes) {
  std::string_view data = first_bytes.substr(0, kSniffLength);
  size_t first_non_ws = 0;
  while (first_non_ws < data.size() &&
         IsWhitespace(static_cast<unsigned char>(data[first_non_ws]))) {
    ++first_non_ws;
  }
  std::string_view after_ws = data.substr(first_non_ws);

  for (std::string_view marker : kHTMLMarkers) {
    if (MatchesHTMLMarker(after_ws, marker)) return kHTML;
  }
  for (const Signature& sig : kSignatures) {
    if (Matches(data, after_ws, sig)) return sig.type;
  }
  if (IsMP4(data)) return "video/mp4";
  for (const Signature& sig : kLateSignatures) {
    if (Matches(data, after_ws, sig)) return sig.type;
  }
  for (char c : after_ws) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return kBinary;
  }
  return kText;
}

}  // namespace http
