#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/errors/error.hpp"

namespace form {

// One uploaded file of a multipart form. Small files stay in memory; a file that grows past
// the spool threshold moves to a temporary file (mode 0600, in $TMPDIR or /tmp), which is
// removed when the Upload is destroyed, that is when the request ends. Not copyable.
class Upload {
 public:
  Upload(std::string field, std::string filename, std::string content_type);
  ~Upload();
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  const std::string& Field() const { return field_; }        // the form field's name
  const std::string& Filename() const { return filename_; }  // last path element, as sent
  const std::string& ContentType() const { return content_type_; }
  std::uint64_t Size() const { return size_; }

  // True while the bytes are held in memory (Bytes), false once they were spooled (Path).
  bool InMemory() const { return fd_ < 0 && path_.empty(); }
  std::string_view Bytes() const { return bytes_; }
  // The temporary file holding the bytes, or empty text while they are in memory. Valid until
  // the request ends; move or copy the file to keep it.
  const std::string& Path() const { return path_; }
  // The whole content, from memory or from the temporary file.
  errors::Result<std::string> ReadAll() const;

  // Filling, for the form reader: appends bytes, spooling once the size passes threshold.
  errors::Result<> Append(std::string_view data, std::uint64_t spool_threshold);
  // The last bytes were appended: the temporary file is flushed and closed.
  errors::Result<> Close();

 private:
  errors::Result<> Spool();

  std::string field_;
  std::string filename_;
  std::string content_type_;
  std::uint64_t size_ = 0;
  std::string bytes_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace form
