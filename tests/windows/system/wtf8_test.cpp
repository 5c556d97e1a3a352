// WTF-8 <-> UTF-16: every UTF-16 text survives the round trip, lone surrogates included,
// and bytes that are no WTF-8 are refused.

#include "wtf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"

namespace tovik::platform::win32 {
namespace {

using tovik::testing::hex;

TEST(Wtf8, Utf16AndItsBytes) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"", ""},
      {L"C:\\Users\\ann", "C:\\Users\\ann"},
      {L"\u00e9", "\xc3\xa9"},
      {L"\u20ac", "\xe2\x82\xac"},
      {L"\xd83d\xde00", "\xf0\x9f\x98\x80"},  // a pair is one code point
      {L"\xd800", "\xed\xa0\x80"},            // a lone lead surrogate
      {L"a\xdfff"
       L"b",
       "a\xed\xbf\xbf"
       "b"},                                          // a lone trail surrogate
      {L"\xdc00\xd800", "\xed\xb0\x80\xed\xa0\x80"},  // trail before lead: no pair
      {L"\xd800"
       L"x\xdc00",
       "\xed\xa0\x80x\xed\xb0\x80"},
      {L"\uffff", "\xef\xbf\xbf"},
      // The ends of both surrogate ranges, paired and alone, and their neighbours.
      {L"\xd800\xdc00", "\xf0\x90\x80\x80"},        // U+10000
      {L"\xdbff\xdc00", "\xf4\x8f\xb0\x80"},        // U+10FC00
      {L"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},        // U+10FFFF
      {L"\xdbff", "\xed\xaf\xbf"},                  // a lone lead surrogate, the last
      {L"\xdc00", "\xed\xb0\x80"},                  // a lone trail surrogate, the first
      {L"\xd7ff\xdc00", "\xed\x9f\xbf\xed\xb0\x80"},  // no lead before the trail
      {L"\xdbff\xe000", "\xed\xaf\xbf\xee\x80\x80"},  // no trail after the lead
      {L"\xdc00\xdc00", "\xed\xb0\x80\xed\xb0\x80"},  // two trails make no pair
      {L"\xdbff\xdbff", "\xed\xaf\xbf\xed\xaf\xbf"},  // nor do two leads
      {std::wstring(1, L'\0'), std::string(1, '\0')},
  };
  for (const auto& [wide, bytes] : cases) {
    EXPECT_EQ(hex(utf16_to_wtf8(wide)), hex(bytes));
    const std::optional<std::wstring> back = wtf8_to_utf16(bytes);
    ASSERT_TRUE(back.has_value()) << hex(bytes);
    EXPECT_TRUE(*back == wide) << hex(bytes);
  }
}

TEST(Wtf8, BytesThatAreNoWtf8AreRefused) {
  const std::string cases[] = {
      "\x80",                      // a continuation byte first
      "\xc3",                      // cut short
      "\xe2\x82",                  // cut short
      "\xc0\xaf",                  // overlong
      "\xe0\x80\xaf",              // overlong
      "\xf0\x8f\xbf\xbf",          // overlong
      "\xf4\x90\x80\x80",          // above U+10FFFF
      "\xf8\x88\x80\x80\x80",      // no such lead byte
      "\xc3(",                     // a continuation missing
      "\xed\xa0\x80\xed\xb0\x80",  // a pair written as two surrogates
      "\xed\xaf\xbf\xed\xbf\xbf",  // the last pair, written as two surrogates
      "\xed\xa0\x80\xed\xbf\xbf",
      "\xed\xaf\xbf\xed\xb0\x80",
  };
  for (const std::string& bytes : cases)
    EXPECT_FALSE(wtf8_to_utf16(bytes).has_value()) << hex(bytes);
}

}  // namespace
}  // namespace tovik::platform::win32
