// Tags that must not appear raw inside a script's literals.

#include "pkg/tmpl/escape/js_context.hpp"

#include <gtest/gtest.h>

namespace tmpl::escape {
namespace {

TEST(JSContext, SpecialScriptTags) {
  EXPECT_EQ(EscapeSpecialScriptTags("a <!-- <ScripT </SCRIPT <scrip"),
            "a \\x3C!-- \\x3CScripT \\x3C/SCRIPT <scrip");
  EXPECT_FALSE(ContainsSpecialScriptTag("a < b </style"));
}

}  // namespace
}  // namespace tmpl::escape
