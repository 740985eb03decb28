/*
 * Gathers the parts of a multipart body into one form. While file_ is set, bytes go to that
 * upload; while it is null, they collect in field_value_ until the part ends and joins the fields.
 */
#include "pkg/form/form.hpp"

namespace form {

const Upload* Form::File(std::string_view name) const {
  for (const auto& file : files) {
    if (file->Field() == name) return file.get();
  }
  return nullptr;
}

std::vector<const Upload*> Form::Files(std::string_view name) const {
  std::vector<const Upload*> found;
  for (const auto& file : files) {
    if (file->Field() == name) found.push_back(file.get());
  }
  return found;
}

errors::Result<> FormReader::OnPartBegin(const PartHead& head) {
  if (head.is_file) {
    // Uploads are held by pointer, so file_ stays valid when the vector grows.
    form_.files.push_back(std::make_unique<Upload>(
        head.name, head.filename,
        head.content_type.empty() ? "application/octet-stream" : head.content_type));
    file_ = form_.files.back().get();
    return {};
  }
  file_ = nullptr;
  field_name_ = head.name;
  field_value_.clear();
  return {};
}

errors::Result<> FormReader::OnPartData(std::string_view bytes) {
  if (file_ != nullptr) return file_->Append(bytes, limits_.spool_threshold);
  // Counts across all fields and is checked before the append, so the piece that passes the limit
  // is not stored.
  field_bytes_ += bytes.size();
  if (field_bytes_ > limits_.max_field_bytes) return errors::Fail("multipart: fields too large");
  field_value_.append(bytes);
  return {};
}

errors::Result<> FormReader::OnPartEnd() {
  if (file_ != nullptr) {
    auto closed = file_->Close();
    file_ = nullptr;
    return closed;
  }
  form_.fields.Add(std::move(field_name_), std::move(field_value_));
  field_name_ = {};
  field_value_ = {};
  return {};
}

}  // namespace form
