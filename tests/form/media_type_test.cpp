/*
 * Checks how a header value such as a content type or disposition is split into a lower-cased type
 * and a list of decoded parameters, and which malformed texts are refused.
 */
#include "pkg/form/media_type.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseMediaType, Table) {
  struct Case {
    std::string text;
    std::string type;
    std::vector<std::pair<std::string, std::string>> params;
  };
  // A "filename*" value is percent-decoded after its character set and two quotes, then stored as
  // plain "filename", replacing one given before it. Empty stretches between semicolons are
  // skipped.
  const Case cases[] = {
      {"text/plain", "text/plain", {}},
      {"Multipart/Form-Data; Boundary=abc", "multipart/form-data", {{"boundary", "abc"}}},
      {"multipart/form-data; boundary=\"a b;c\"", "multipart/form-data", {{"boundary", "a b;c"}}},
      {"form-data; name=\"f\"; filename=\"a\\\"b.txt\"",
       "form-data",
       {{"name", "f"}, {"filename", "a\"b.txt"}}},
      {"form-data; name=x;filename=", "form-data", {{"name", "x"}, {"filename", ""}}},
      {"attachment; filename*=UTF-8''%e2%82%ac.txt",
       "attachment",
       {{"filename", "\xE2\x82\xAC.txt"}}},
      {"attachment; filename=x.txt; filename*=utf-8''y.txt", "attachment", {{"filename", "y.txt"}}},
      {"a/b;;c=d", "a/b", {{"c", "d"}}},
  };
  for (const Case& c : cases) {
    auto media = form::ParseMediaType(c.text);
    ASSERT_TRUE(media) << c.text << ": " << media.error().message;
    EXPECT_EQ(media->type, c.type) << c.text;
    EXPECT_EQ(media->params, c.params) << c.text;
  }
}

TEST(ParseMediaType, Refused) {
  // "c=1; C=2" fails because parameter names ignore case, which makes C a repeat of c.
  for (std::string text :
       {"", " ; a=b", "a/b; c", "a/b; =d", "a/b; c=\"open", "a/b; c=1; C=2", "a/b; c=1 2"}) {
    EXPECT_FALSE(form::ParseMediaType(text)) << text;
  }
}

}  // namespace
