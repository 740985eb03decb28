#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/http/handler.hpp"

namespace http {

// A ResponseWriter that keeps what a handler answered, for tests: the status, the headers as
// they were when the status was fixed, and the body, with file segments read into it.
class ResponseRecorder : public ResponseWriter {
 public:
  Header& header() override { return header_; }
  void WriteHeader(int status) override;
  void Write(std::string_view bytes) override;
  void WriteFile(std::shared_ptr<OpenFile> file, std::uint64_t offset,
                 std::uint64_t length) override;
  int Status() const override { return status_; }
  bool Flush() override {
    ++flushes_;
    return true;
  }

  // The status as a client would see it: 200 when the handler fixed none.
  int Code() const { return status_ == 0 ? 200 : status_; }
  // The headers that went out: fixed with the status, or the current ones when nothing was
  // fixed yet.
  const Header& SentHeader() const { return fixed_ ? sent_header_ : header_; }
  const std::string& Body() const { return body_; }
  // How many times Flush was called.
  std::size_t Flushes() const { return flushes_; }
  // How many times WriteFile was called, so tests can tell files are not copied into memory.
  std::size_t FileSegments() const { return file_segments_; }
  // The first failure reading a file segment, or empty text.
  const std::string& FileError() const { return file_error_; }

 private:
  Header header_;
  Header sent_header_;
  bool fixed_ = false;
  int status_ = 0;
  std::string body_;
  std::size_t file_segments_ = 0;
  std::size_t flushes_ = 0;
  std::string file_error_;
};

}  // namespace http
