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
  };
  for (const std::string& bytes : cases)
    EXPECT_FALSE(wtf8_to_utf16(bytes).has_value()) << hex(bytes);
}

}  // namespace
}  // namespace tovik::platform::win32
