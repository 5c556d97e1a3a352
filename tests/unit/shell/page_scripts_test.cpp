// The scripts the shell runs in its pages: JavaScript string literals.

#include <gtest/gtest.h>

#include <string>

#include "shell/page_scripts.hpp"

namespace tovik::shell {
namespace {

TEST(JsStringLiteral, Table) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab\r", "\"line\\u000afeed\\u0009tab\\u000d\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1f", "\"\\u001f\""},
      {"</script>", "\"\\u003c/script>\""},
      {"a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
      // Copied unchanged.
      {"' / > & \x7f", "\"' / > & \x7f\""},
      {"é한😀\u00a0", "\"é한😀\u00a0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(js_string_literal(c.text), c.literal);
  }
}

}  // namespace
}  // namespace tovik::shell
