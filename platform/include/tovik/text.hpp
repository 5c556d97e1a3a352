#pragma once
// UTF-8 and Unicode helpers for every text that crosses a boundary of ours: the core
// channel, the page hooks, the settings file, URL form data. Lengths that users can see
// are counted in Unicode scalar values, never in bytes. Plain C++ with no system calls.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One scalar value read from the front of a text: its value and its length in bytes.
struct Decoded {
  char32_t value = 0;
  std::size_t length = 0;
};

// Nullopt when `text` is empty or does not begin with a well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF are ill-formed).
std::optional<Decoded> decode_utf8(std::string_view text);

// As decode_utf8, but an ill-formed front of a non-empty `text` reads as U+FFFD covering
// the longest start of a sequence found there (at least one byte). Each such piece is one
// replacement character, which is the count browsers give for the same bytes.
Decoded decode_utf8_or_replacement(std::string_view text);

bool is_valid_utf8(std::string_view text);

// `bytes` as valid UTF-8: every ill-formed piece (see above) becomes U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a scalar value. A surrogate code point is written in the same
// form, which is what WTF-8 needs.
void append_utf8(std::string& out, char32_t value);

// Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// The longest prefix of `text` that holds at most `count` scalar values. Meant for valid
// UTF-8; a stray byte counts as one.
std::string_view first_scalars(std::string_view text, std::size_t count);

// `text` without White_Space at either end, or at its end only. A stray byte counts as a
// character that is not white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);

}  // namespace tovik::text
