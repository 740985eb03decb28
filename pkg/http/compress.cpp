/*
 * Compresses a whole buffer in one library call per coding, into an output string sized beforehand
 * for the worst case and then cut to the bytes written.
 */
#include "pkg/http/compress.hpp"

#include <brotli/encode.h>
#include <zlib.h>

namespace http {

namespace {

std::optional<std::string> Gzip(std::string_view bytes) {
  z_stream stream{};
  constexpr int kGzipWindow = 15 + 16;  // 16: a gzip header and trailer around the deflate data
  if (deflateInit2(&stream, 6, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // deflateBound depends on the settings given to deflateInit2, so it comes after it. With that
  // much room a single Z_FINISH call can complete the stream, and any status but Z_STREAM_END is a
  // failure.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  // total_out is read and the stream released before the status is tested, so a failure does not
  // leak zlib's state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::string> Brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  // Passed in as the room available and set by the encoder to the bytes written.
  size_t size = out.size();
  // The bound is 0 when the input is too large for it to be expressed, which leaves out empty.
  if (out.empty() ||
      !BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

}  // namespace

std::optional<std::string> Compress(ContentCoding coding, std::string_view bytes) {
  switch (coding) {
    case ContentCoding::kGzip:
      return Gzip(bytes);
    case ContentCoding::kBrotli:
      return Brotli(bytes);
    case ContentCoding::kIdentity:
      break;
  }
  return std::string(bytes);
}

}  // namespace http
