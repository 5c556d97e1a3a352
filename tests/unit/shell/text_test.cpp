// JavaScript string literals, and the White_Space and UTF-8 helpers the shell reads its
// texts with.

#include <gtest/gtest.h>

#include "shell/page_scripts.hpp"
#include "tovik/text.hpp"

namespace tovik::shell {
namespace {

using text::first_scalars;
using text::is_unicode_white_space;
using text::is_valid_utf8;
using text::trim_end_white_space;

// Of ' / > & only < is escaped, so </script> keeps everything after its first byte. The NUL row
// builds its input with an explicit length of 5, because a string built from the literal alone
// would stop at the NUL.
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

// The two lists bracket each range of the property. 0x08 and 0x0E sit around tab to CR, and 0x84
// and 0x86 around U+0085. 0x1FFF sits below U+2000, with 0x200B above U+200A, and 0x2027 and
// 0x202A sit around U+2028 to U+2029. U+180E, U+200B and U+FEFF are not white space.
TEST(WhiteSpace, MatchesTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white)
    EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x180E,
                            0x1FFF, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF, 0x3001, 'a'};
  for (char32_t c : other)
    EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// The rows pair each limit with its neighbour: U+10FFFF against the next value up, and U+D7FF
// against the first surrogate. They also include the overlong two-, three- and four-byte forms, a
// stray continuation byte, 0xFF and a truncated sequence.
TEST(Utf8, Validity) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"abc", true},
      {"é한😀", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xC0\x80", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xFF", false},
      {"\x80", false},
      {"\xE2\x80", false},  // cut short
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

// The count is in code points. Three from é한😀x give 2 + 3 + 4 = 9 bytes. A count past the end
// returns the whole text, and 0 returns the empty text.
TEST(Utf8, FirstScalarsCountsCharactersNotBytes) {
  EXPECT_EQ(first_scalars("abc", 2), "ab");
  EXPECT_EQ(first_scalars("abc", 5), "abc");
  EXPECT_EQ(first_scalars("é한😀x", 3), "é한😀");
  EXPECT_EQ(first_scalars("é", 0), "");
}

// Only the end is trimmed, using the same White_Space set. A zero-width space ends the trim, and
// text made only of blanks becomes empty.
TEST(Utf8, TrimEndWhiteSpace) {
  EXPECT_EQ(trim_end_white_space("ok \t\r\n"), "ok");
  EXPECT_EQ(trim_end_white_space(" ok"), " ok");
  EXPECT_EQ(trim_end_white_space("ok\u3000\u00a0\u2028\u0085"), "ok");
  EXPECT_EQ(trim_end_white_space("ok\u200b"), "ok\u200b");  // zero width space is no blank
  EXPECT_EQ(trim_end_white_space("é "), "é");
  EXPECT_EQ(trim_end_white_space(" \n"), "");
}

}  // namespace
}  // namespace tovik::shell
