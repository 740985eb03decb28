#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace img {

// The attribute values of a marked image that shape its variant, as read from the element.
// The crop fields already carry their "0" default; w, h and q stay empty when not given.
struct VariantOptions {
  std::string w, h, cx, cy, cw, ch, q;
};

// The path of the source image named by src in a template in directory dir: src itself when it
// names something under an "app/" directory, otherwise relative to the template, with a leading
// "/app/" made relative to the working directory.
std::string SourcePath(std::string_view src, std::string_view dir);

// "app/pub/gen/" + stem of src + the option values + ".webp". The name depends only on the
// source's stem and the options, so it stays the same from run to run.
std::string VariantPath(std::string_view src, const VariantOptions& options);

// The converter's argument vector (program name excluded): orient, optionally resize, crop,
// optionally set the quality, write the variant.
std::vector<std::string> ConverterArgs(const std::string& source, const VariantOptions& options,
                                       const std::string& variant);

}  // namespace img
