/*
 * Checks http::DetectContentType against a table of short byte strings, each paired with the
 * content type it must give. One loop passes each row's data to the function and compares the
 * whole result, charset included. Rows that should match sit beside near misses, such as a marker
 * without its terminator or a signature after a leading space, so both sides of a rule are pinned.
 */
#include "pkg/http/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(DetectContentType, Table) {
  struct Case {
    const char* name;
    // Owns its bytes and length, so a row can hold NUL bytes. That needs the s suffix on the
    // literal: "abc\0def"s has seven bytes, while without the suffix the string would end at "abc"
    // and the row would test plain text.
    std::string data;
    // A view is enough here because the rows fill it from string literals, which outlive the
    // table.
    std::string_view want;
  };
  // Some literals are split because a hex escape takes every hex digit after it: "\x18" followed
  // directly by "ftyp" would swallow the f. The mp4 rows begin with a big-endian box size: 0x18 is
  // 24, exactly the bytes given, while 0x40 claims 64 where only 16 exist.
  const Case cases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"plain text", "Hello, world.\n", "text/plain; charset=utf-8"},
      {"utf-8 text", "h\xC3\xA9llo", "text/plain; charset=utf-8"},
      {"binary byte", "abc\x01", "application/octet-stream"},
      {"NUL byte", "abc\0def"s, "application/octet-stream"},
      {"doctype", "<!DOCTYPE HTML><p>x", "text/html; charset=utf-8"},
      {"doctype lower case", "<!doctype html>", "text/html; charset=utf-8"},
      {"leading whitespace", " \t\r\n<html>", "text/html; charset=utf-8"},
      {"tag then blank", "<p class=x>", "text/html; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"marker needs a terminator", "<pre>", "text/plain; charset=utf-8"},
      {"marker at the end", "<HTML", "text/plain; charset=utf-8"},
      {"<b>", "<b>bold</b>", "text/html; charset=utf-8"},
      {"<br/> is not a marker", "<br/>", "text/plain; charset=utf-8"},
      {"xml", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.4\n", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be BOM", "\xFE\xFF\0a"s, "text/plain; charset=utf-16be"},
      {"utf-16le BOM",
       "\xFF\xFE"
       "a\0"s,
       "text/plain; charset=utf-16le"},
      {"utf-8 BOM", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"ico", "\0\0\1\0"s, "image/x-icon"},
      {"bmp", "BM....", "image/bmp"},
      {"gif87", "GIF87a", "image/gif"},
      {"gif89", "GIF89a...", "image/gif"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"basic audio", ".snd\0\0\0\0"s, "audio/basic"},
      {"aiff", "FORM\0\0\0\0AIFF"s, "audio/aiff"},
      {"mp3", "ID3\x03", "audio/mpeg"},
      {"ogg", "OggS\0\x02"s, "application/ogg"},
      {"midi", "MThd\0\0\0\x06\0\x01"s, "audio/midi"},
      {"avi", "RIFF\0\0\0\0AVI LIST"s, "video/avi"},
      {"wave", "RIFF\0\0\0\0WAVEfmt "s, "audio/wave"},
      {"mp4",
       "\0\0\0\x18"
       "ftypmp42\0\0\0\0isommp42"s,
       "video/mp4"},
      {"mp4 compatible brand",
       "\0\0\0\x14"
       "ftypisom\0\0\0\0mp41"s,
       "video/mp4"},
      {"mp4 box longer than data",
       "\0\0\0\x40"
       "ftypmp42\0\0\0\0"s,
       "application/octet-stream"},
      {"webm", "\x1A\x45\xDF\xA3\x01", "video/webm"},
      {"eot", std::string(34, 'x') + "LP", "application/vnd.ms-fontobject"},
      {"ttf", "\0\1\0\0\0"s, "font/ttf"},
      {"otf", "OTTO\0"s, "font/otf"},
      {"ttc", "ttcf", "font/collection"},
      {"woff", "wOFF", "font/woff"},
      {"woff2", "wOF2", "font/woff2"},
      {"gzip", "\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"zip", "PK\x03\x04", "application/zip"},
      {"rar 4", "Rar!\x1A\x07\0"s, "application/x-rar-compressed"},
      {"rar 5", "Rar!\x1A\x07\x01\0"s, "application/x-rar-compressed"},
      {"wasm", "\0asm\1\0\0\0"s, "application/wasm"},
      {"signature not at the start", " %PDF-1.4", "text/plain; charset=utf-8"},
      // Only the first 512 bytes count: a binary byte after them does not make it binary.
      {"binary past the window", std::string(512, 'a') + "\x01", "text/plain; charset=utf-8"},
      {"html past the window", std::string(512, ' ') + "<html>", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which row failed.
    EXPECT_EQ(http::DetectContentType(c.data), c.want) << c.name;
  }
}

}  // namespace
