/*
 * Pins down the string rules behind image variants: which source file a src names, which .webp
 * file a set of options maps to, and which argument list the converter gets. Each test is a table
 * of inputs and exact results, and no image has to exist for it. Options are positional strings,
 * where an empty one means the value was not given.
 */
#include "pkg/gen/img/variant.hpp"

#include <gtest/gtest.h>

namespace img {
namespace {

TEST(SourcePath, FollowsTheAppRules) {
  struct Case {
    const char* name;
    const char* src;
    const char* dir;
    const char* want;
  };
  // The first "/app/" becomes "app/"; after that a path holding "app/" anywhere is used as it is,
  // and one without it is appended to the directory with a slash. So "x/app/y/app/z.png" ends as
  // "xapp/y/app/z.png", while "/img/a.jpg" keeps its own slash and gives "home//img".
  const Case cases[] = {
      {"leading /app/ made relative", "/app/pub/img/a.jpg", "app/route/home", "app/pub/img/a.jpg"},
      {"app/ taken as given", "app/pub/img/a.jpg", "app/route/home", "app/pub/img/a.jpg"},
      {"relative to the template", "img/a.jpg", "app/route/home", "app/route/home/img/a.jpg"},
      {"rooted path without app/", "/img/a.jpg", "app/route/home", "app/route/home//img/a.jpg"},
      {"app/ anywhere counts", "myapp/a.jpg", "app/route/home", "myapp/a.jpg"},
      {"empty src names the directory", "", "app/route/home", "app/route/home/"},
      {"only the first /app/ replaced", "x/app/y/app/z.png", "app", "xapp/y/app/z.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SourcePath(c.src, c.dir), c.want) << c.name;
  }
}

TEST(VariantPath, JoinsStemAndOptions) {
  struct Case {
    const char* name;
    const char* src;
    VariantOptions options;
    const char* want;
  };
  // The options follow the stem in order with no separator: 300, a blank, four zeros and 80 give
  // "300000080". Different options can therefore meet in one name, as 30 with 0 and 300 with a
  // blank both give "3000000".
  const Case cases[] = {
      {"stem before first dot",
       "/app/pub/img/photo.large.jpg",
       {"300", "", "0", "0", "0", "0", "80"},
       "app/pub/gen/photo300000080.webp"},
      {"all options in order",
       "a.jpg",
       {"1", "2", "3", "4", "5", "6", "7"},
       "app/pub/gen/a1234567.webp"},
      {"w 30 h 0", "a.jpg", {"30", "0", "0", "0", "0", "0", ""}, "app/pub/gen/a3000000.webp"},
      {"w 300 no h: same name",
       "b/a.png",
       {"300", "", "0", "0", "0", "0", ""},
       "app/pub/gen/a3000000.webp"},
      {"dot file has empty stem",
       ".logo.png",
       {"", "", "0", "0", "0", "0", ""},
       "app/pub/gen/0000.webp"},
      {"trailing slash dropped",
       "img/dir/",
       {"", "", "0", "0", "0", "0", ""},
       "app/pub/gen/dir0000.webp"},
      {"empty src counts as dot", "", {"", "", "0", "0", "0", "0", ""}, "app/pub/gen/0000.webp"},
      {"no extension", "img/raw", {"", "", "0", "0", "0", "0", ""}, "app/pub/gen/raw0000.webp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VariantPath(c.src, c.options), c.want) << c.name;
  }
}

using Args = std::vector<std::string>;

TEST(ConverterArgs, OrderAndOptionalParts) {
  struct Case {
    const char* name;
    VariantOptions options;
    Args want;
  };
  // The -resize pair appears once either of the first two values is given and -quality only with
  // the last one, while -crop is in every row. Values three and four are the crop offset, five and
  // six its size.
  const Case cases[] = {
      {"width and quality",
       {"300", "", "0", "0", "0", "0", "80"},
       {"s.jpg", "-auto-orient", "-resize", "300x", "-crop", "0x0+0+0", "-quality", "80",
        "v.webp"}},
      {"nothing given: crop only",
       {"", "", "0", "0", "0", "0", ""},
       {"s.jpg", "-auto-orient", "-crop", "0x0+0+0", "v.webp"}},
      {"height only resizes",
       {"", "40", "0", "0", "0", "0", ""},
       {"s.jpg", "-auto-orient", "-resize", "x40", "-crop", "0x0+0+0", "v.webp"}},
      {"crop geometry is cw x ch + cx + cy",
       {"", "", "10", "20", "30", "40", ""},
       {"s.jpg", "-auto-orient", "-crop", "30x40+10+20", "v.webp"}},
      {"blanks stay inside one argument",
       {"1 0", "", "0", "0", "0", "0", "9 9"},
       {"s.jpg", "-auto-orient", "-resize", "1 0x", "-crop", "0x0+0+0", "-quality", "9 9",
        "v.webp"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConverterArgs("s.jpg", c.options, "v.webp"), c.want) << c.name;
  }
}

}  // namespace
}  // namespace img
