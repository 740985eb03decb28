/*
 * Forwards a response to the inner writer while counting body bytes, and can hold back an error
 * status so that a page answers in its place. WriteHeader decides whether to hold; from then on
 * body writes are dropped until Release, which ends holding and leaves a default status that
 * FixDefault applies before the next body write or flush.
 */
#include "pkg/vorn/observed_writer.hpp"

namespace vorn {

namespace {

// A JSON answer is the application's own word on the error, meant for a program to read: no
// page replaces it.
bool IsJSON(const http::Header& header) {
  return header.Get("Content-Type").starts_with("application/json");
}

}  // namespace

void ObservedWriter::WriteHeader(int status) {
  if (held_status_ != 0) return;
  // The inner status must still be 0, because one already fixed cannot be exchanged for a page.
  // The Content-Type is read at this moment, so a JSON answer must set it before its status.
  if (held_ != nullptr && inner_.Status() == 0 && held_(status) && !IsJSON(inner_.header())) {
    held_status_ = status;
    return;
  }
  inner_.WriteHeader(status);
}

void ObservedWriter::FixDefault() {
  if (default_status_ != 0 && inner_.Status() == 0) inner_.WriteHeader(default_status_);
}

void ObservedWriter::Write(std::string_view bytes) {
  if (held_status_ != 0) return;
  FixDefault();
  bytes_ += bytes.size();
  inner_.Write(bytes);
}

void ObservedWriter::WriteFile(std::shared_ptr<http::OpenFile> file, std::uint64_t offset,
                               std::uint64_t length) {
  if (held_status_ != 0) return;
  FixDefault();
  bytes_ += length;
  inner_.WriteFile(std::move(file), offset, length);
}

bool ObservedWriter::Flush() {
  if (held_status_ != 0) return !inner_.ClientGone();
  FixDefault();
  return inner_.Flush();
}

int ObservedWriter::Status() const {
  return held_status_ != 0 ? held_status_ : inner_.Status();
}

int ObservedWriter::SentStatus() const {
  int status = inner_.Status();
  if (status == 0 && bytes_ > 0) return 200;
  return status;
}

void ObservedWriter::Release(int status) {
  held_ = nullptr;
  held_status_ = 0;
  default_status_ = status;
}

}  // namespace vorn
