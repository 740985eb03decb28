#pragma once

// A submitted form: the fields of an application/x-www-form-urlencoded or multipart/form-data
// body and, for multipart, the uploaded files.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/errors/error.hpp"
#include "pkg/form/multipart.hpp"
#include "pkg/form/upload.hpp"
#include "pkg/form/values.hpp"

namespace form {

struct Form {
  Values fields;
  std::vector<std::unique_ptr<Upload>> files;  // in the order they came

  // The field's first value, or empty text.
  std::string_view Value(std::string_view name) const { return fields.Get(name); }
  // The first file sent under the field name, or null.
  const Upload* File(std::string_view name) const;
  // Every file sent under the field name.
  std::vector<const Upload*> Files(std::string_view name) const;
};

struct FormLimits {
  std::uint64_t spool_threshold = 64 << 10;  // a file past this size goes to a temporary file
  std::uint64_t max_field_bytes = 4 << 20;   // all fields that are not files, together
  MultipartLimits multipart;
};

// Fills a Form from the parts of a multipart body: fields into memory, files through Upload.
// Hand it to a MultipartParser and take the form when the parser has finished.
class FormReader final : public MultipartSink {
 public:
  explicit FormReader(FormLimits limits = {}) : limits_(limits) {}

  errors::Result<> OnPartBegin(const PartHead& head) override;
  errors::Result<> OnPartData(std::string_view bytes) override;
  errors::Result<> OnPartEnd() override;

  Form Take() { return std::move(form_); }

 private:
  FormLimits limits_;
  Form form_;
  Upload* file_ = nullptr;  // the file part being read
  std::string field_name_;
  std::string field_value_;
  std::uint64_t field_bytes_ = 0;
};

}  // namespace form
