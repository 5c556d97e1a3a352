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

// Whether a surrogate code point (U+D800 to U+DFFF, written ED A0..BF 80..BF) reads as a
// character. UTF-8 has none; WTF-8 is UTF-8 that lets them through, so that any UTF-16
// text, lone surrogates included, survives the trip through it.
enum class Surrogates { kIllFormed, kAccepted };

// Nullopt when `text` is empty or does not begin with a well-formed UTF-8 sequence
// (overlong forms, surrogates unless accepted, and values above U+10FFFF are ill-formed).
std::optional<Decoded> decode_utf8(std::string_view text,
                                   Surrogates surrogates = Surrogates::kIllFormed);

// How many bytes of an ill-formed front one U+FFFD stands for.
enum class Stray {
  // One byte: each byte that begins no well-formed sequence is a character of its own.
  kByte,
  // The longest start of a sequence found there (at least one byte), as the Encoding
  // standard's UTF-8 decoder reads it; browsers give the same count for the same bytes.
  kMaximalSubpart,
};

// As decode_utf8, but the ill-formed front of a non-empty `text` reads as U+FFFD covering
// the bytes `stray` says.
Decoded decode_utf8_or_replacement(std::string_view text, Stray stray);

bool is_valid_utf8(std::string_view text);

// `bytes` as valid UTF-8: every ill-formed piece, as long as the Encoding standard's
// decoder reads it (Stray::kMaximalSubpart), becomes U+FFFD.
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
