// UTF-8 reading and writing, White_Space and the scalar-counting helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_support.hpp"
#include "tovik/text.hpp"

namespace tovik::text {
namespace {

using tovik::testing::hex;

TEST(DecodeUtf8, ReadsOneScalarOrRefusesTheFront) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> value;  // nullopt: ill-formed at the front
    std::size_t length;             // bytes read, when well-formed
  };
  const Case cases[] = {
      // The edges of each length.
      {std::string(1, '\0'), U'\0', 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Only the first scalar is read.
      {"\xC3\xA9!", 0xE9, 2},
      {"a\xFF", U'a', 1},
      // Ill-formed fronts.
      {"", std::nullopt, 0},
      {"\x80", std::nullopt, 0},              // a lone continuation byte
      {"\xC0\x80", std::nullopt, 0},          // overlong U+0000
      {"\xC1\xBF", std::nullopt, 0},          // overlong U+007F
      {"\xE0\x9F\xBF", std::nullopt, 0},      // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", std::nullopt, 0},  // overlong U+FFFF
      {"\xED\xA0\x80", std::nullopt, 0},      // surrogate U+D800
      {"\xED\xBF\xBF", std::nullopt, 0},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", std::nullopt, 0},  // U+110000
      {"\xF5\x80\x80\x80", std::nullopt, 0},
      {"\xFF", std::nullopt, 0},
      {"\xE2\x82", std::nullopt, 0},  // cut short
      {"\xE2\x28\xA1", std::nullopt, 0},
      {"\xF0\x9F\x98", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    const auto d = decode_utf8(c.bytes);
    ASSERT_EQ(d.has_value(), c.value.has_value());
    if (!d) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(d->value), static_cast<std::uint32_t>(*c.value));
    EXPECT_EQ(d->length, c.length);
  }
}

TEST(DecodeUtf8, ReadsSurrogatesOnlyWhereAccepted) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> accepted;  // read with surrogates accepted; nullopt: ill-formed
  };
  const Case cases[] = {
      {"\xED\xA0\x80", 0xD800},       {"\xED\xAF\xBF", 0xDBFF},           {"\xED\xB0\x80", 0xDC00},
      {"\xED\xBF\xBF", 0xDFFF},       {"\xED\x9F\xBF", 0xD7FF},    // the last scalar before them
      {"\xED\xA0", std::nullopt},                                  // cut short
      {"\xED\xC0\x80", std::nullopt}, {"\xC0\xAF", std::nullopt},  // overlong forms stay ill-formed
      {"\xE0\x9F\xBF", std::nullopt}, {"\xF4\x90\x80\x80", std::nullopt},  // and so do values above
                                                                           // U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    const auto d = decode_utf8(c.bytes, Surrogates::kAccepted);
    ASSERT_EQ(d.has_value(), c.accepted.has_value());
    const bool surrogate = c.accepted && *c.accepted >= 0xD800 && *c.accepted <= 0xDFFF;
    EXPECT_EQ(decode_utf8(c.bytes).has_value(), c.accepted && !surrogate);
    if (!d) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(d->value), static_cast<std::uint32_t>(*c.accepted));
    EXPECT_EQ(d->length, 3u);
  }
}

TEST(DecodeUtf8, AStrayIsOneByteOrTheLongestStartOfASequence) {
  struct Case {
    std::string bytes;
    std::size_t one_byte;  // bytes the U+FFFD covers with Stray::kByte
    std::size_t subpart;   // and with Stray::kMaximalSubpart
  };
  const Case cases[] = {
      {"\xFF", 1, 1},
      {"\x80\x80", 1, 1},
      {"\xC3", 1, 1},
      {"\xC0\xAF", 1, 1},  // C0 never starts a sequence
      {"\xE2\x82", 1, 2},
      {"\xE2\x82"
       "A",
       1, 2},
      {"\xF0\x9F\x98\xC3\xA9", 1, 3},
      {"\xF4\x8F\xBF", 1, 3},
      {"\xED\xA0\x80", 1, 1},  // a surrogate's second byte is out of range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    const Decoded one_byte = decode_utf8_or_replacement(c.bytes, Stray::kByte);
    EXPECT_EQ(static_cast<std::uint32_t>(one_byte.value), 0xFFFDu);
    EXPECT_EQ(one_byte.length, c.one_byte);
    const Decoded subpart = decode_utf8_or_replacement(c.bytes, Stray::kMaximalSubpart);
    EXPECT_EQ(static_cast<std::uint32_t>(subpart.value), 0xFFFDu);
    EXPECT_EQ(subpart.length, c.subpart);
  }
  // A well-formed front, U+FFFD itself included, reads the same either way.
  for (const Stray stray : {Stray::kByte, Stray::kMaximalSubpart}) {
    const Decoded e_acute = decode_utf8_or_replacement("\xC3\xA9!", stray);
    EXPECT_EQ(static_cast<std::uint32_t>(e_acute.value), 0xE9u);
    EXPECT_EQ(e_acute.length, 2u);
    const Decoded replacement = decode_utf8_or_replacement("\xEF\xBF\xBD", stray);
    EXPECT_EQ(static_cast<std::uint32_t>(replacement.value), 0xFFFDu);
    EXPECT_EQ(replacement.length, 3u);
  }
}

TEST(Utf8, ValidityOfWholeTexts) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9 \xED\x95\x9C \xF0\x9F\x98\x80", true},
      {"ok\xC3", false},        // cut short at the end
      {"\xC3\xA9\x80", false},  // a stray continuation after a good scalar
      {"a\xED\xA0\x80z", false},
      {"a\xF8\x88\x80\x80\x80z", false},  // the old five-byte form
      {"abc", true},
      {"\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80", true},
      // A text of one scalar at the edges of the ranges.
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
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << hex(bytes);
}

TEST(Utf8, ReplacementCountsOneCharacterPerIllFormedPiece) {
  // Each piece that could still have been the start of a sequence is one U+FFFD; a byte
  // that breaks a sequence off starts the next read.
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // cut short: one
      {"\xE2\x82"
       "A",
       r + "A"},                                 // broken off by ASCII
      {"\xF0\x9F\x98\xC3\xA9", r + "\xC3\xA9"},  // broken off by a new lead
      {"\xC0\xAF", r + r},                       // C0 never starts a sequence
      {"\xED\xA0\x80", r + r + r},               // a surrogate's second byte is out of range
      {"\xF0\x80\x80", r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xF4\x8F\xBF", r},
      {"\x80\x80", r + r},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(hex(replace_invalid_utf8(bytes)), hex(expected)) << hex(bytes);
  }
}

TEST(Utf8, AppendWritesTheShortestForm) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'\0', std::string(1, '\0')},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [value, bytes] : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(value));
    std::string out = "x";
    append_utf8(out, value);
    EXPECT_EQ(hex(out), hex("x" + bytes));
    const auto back = decode_utf8(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(back->value), static_cast<std::uint32_t>(value));
    EXPECT_EQ(back->length, bytes.size());
  }
}

TEST(WhiteSpace, FollowsTheUnicodeList) {
  struct Range {
    char32_t first;
    char32_t last;
    bool white;
  };
  // The whole White_Space list, and its neighbours and look-alikes that are not on it
  // (U+001C..U+001F are separators to some libraries, U+180E was white space once, U+200B
  // and U+FEFF are invisible).
  const Range ranges[] = {
      {0x00, 0x08, false},         {0x09, 0x0D, true},      {0x0E, 0x1F, false},
      {0x20, 0x20, true},          {0x21, 0x84, false},     {0x85, 0x85, true},
      {0x86, 0x9F, false},         {0xA0, 0xA0, true},      {0x1680, 0x1680, true},
      {0x180E, 0x180E, false},     {0x1FFF, 0x1FFF, false}, {0x2000, 0x200A, true},
      {0x200B, 0x2027, false},     {0x2028, 0x2029, true},  {0x202A, 0x202E, false},
      {0x202F, 0x202F, true},      {0x205F, 0x205F, true},  {0x2060, 0x2060, false},
      {0x3000, 0x3000, true},      {0x3001, 0x3001, false}, {0xFEFF, 0xFEFF, false},
      {0x10FFFF, 0x10FFFF, false},
  };
  for (const auto& range : ranges) {
    for (char32_t c = range.first; c <= range.last; ++c) {
      EXPECT_EQ(is_unicode_white_space(c), range.white)
          << std::hex << static_cast<std::uint32_t>(c);
    }
  }
}

TEST(Scalars, FirstScalarsCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t count;
    std::string prefix;
  };
  const Case cases[] = {
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 9, "abc"},
      {"", 3, ""},
      {"\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80x", 3, "\xC3\xA9\xED\x95\x9C\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},  // never half a scalar
      {"a\xFF"
       "bc",
       3,
       "a\xFF"
       "b"},  // a stray byte counts as one
      {"abc", 5, "abc"},
      {"\xC3\xA9", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(first_scalars(c.text, c.count)), hex(c.prefix)) << hex(c.text) << c.count;
  }
}

TEST(Scalars, TrimmingWhiteSpace) {
  struct Case {
    std::string text;
    std::string both_ends;
    std::string end_only;
  };
  const Case cases[] = {
      {"", "", ""},
      {"ok", "ok", "ok"},
      {" \t ok \r\n", "ok", " \t ok"},
      {"\xE3\x80\x80ok\xC2\xA0\xE2\x80\xA8\xC2\x85", "ok", "\xE3\x80\x80ok"},
      {"a b", "a b", "a b"},                                   // inside is kept
      {"ok\xE2\x80\x8B", "ok\xE2\x80\x8B", "ok\xE2\x80\x8B"},  // zero width space is no blank
      {"\xC3\xA9 ", "\xC3\xA9", "\xC3\xA9"},
      {" \n\xE2\x80\x83", "", ""},
      {" \xFF ", "\xFF", " \xFF"},  // a stray byte is kept like any other character
      {"ok \t\r\n", "ok", "ok"},
      {" ok", "ok", " ok"},
      {"ok\xE3\x80\x80\xC2\xA0\xE2\x80\xA8\xC2\x85", "ok", "ok"},
      {" \n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(hex(trim_white_space(c.text)), hex(c.both_ends));
    EXPECT_EQ(hex(trim_end_white_space(c.text)), hex(c.end_only));
  }
}

}  // namespace
}  // namespace tovik::text
