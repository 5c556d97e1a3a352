#pragma once
// UTF-8 helpers for the texts that cross the core channel and the page hooks. Lengths that
// users can see are counted in Unicode scalar values, never in bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::shell {

// One scalar value decoded from the front of `text`: its value and its length in bytes.
struct Decoded {
  char32_t value = 0;
  std::size_t length = 0;
};
// Nullopt when `text` is empty or does not begin with a well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF are ill-formed).
std::optional<Decoded> decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The longest prefix of valid UTF-8 `text` that holds at most `count` scalar values.
std::string_view first_scalars(std::string_view text, std::size_t count);

// `text` without the White_Space characters at its end; its start is left alone.
std::string_view trim_end_white_space(std::string_view text);

// Unicode White_Space, for trimming answers and settings lines.
bool is_unicode_white_space(char32_t c);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t value);

}  // namespace tovik::shell
