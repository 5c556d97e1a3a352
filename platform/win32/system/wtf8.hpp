#pragma once
// UTF-16 from and to WTF-8: UTF-8 that also encodes a lone surrogate, as three bytes,
// so that any UTF-16 text the system gives (names with unpaired surrogates included)
// survives the trip through our UTF-8 interfaces unchanged.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform::win32 {

// Every code unit is kept: a surrogate pair becomes one four-byte sequence, a lone
// surrogate a three-byte one.
std::string utf16_to_wtf8(std::wstring_view text);

// Nothing when `text` is not WTF-8: a malformed or overlong sequence, a code point above
// U+10FFFF, or a lead surrogate followed by a trail surrogate (a pair must be written as
// one four-byte sequence).
std::optional<std::wstring> wtf8_to_utf16(std::string_view text);

}  // namespace tovik::platform::win32
