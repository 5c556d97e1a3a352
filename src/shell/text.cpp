// UTF-8 decoding, counting and trimming for the shell's texts.

#include "shell/text.hpp"

namespace tovik::shell {

// True for the 25 White_Space code points: the fourteen listed cases and the eleven in
// U+2000..U+200A that the default branch tests.
bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Reads the lead byte for the length and its payload bits, then shifts in six bits per
// continuation byte; for example C3 A9 gives (0x03 << 6) | 0x29 = U+00E9, length 2.
std::optional<Decoded> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};

  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    lowest = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, an overlong two-byte lead, or 0xF5..0xFF
  }
  // A sequence cut short by the end of the text fails instead of reading past it.
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Overlong three- and four-byte forms fall below `lowest`, F4 with a second byte of 90 or more
  // exceeds U+10FFFF, and ED A0..BF encodes a surrogate.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{value, length};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const auto d = decode_utf8(text);
    if (!d) return false;
    text.remove_prefix(d->length);
  }
  return true;
}

// A count of 0 or an empty text gives an empty prefix; for "aé" and a count of 1 the result is
// "a".
std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    const auto d = decode_utf8(text.substr(at));
    // Valid input is promised; should a stray byte slip through, it counts as one.
    at += d ? d->length : 1;
  }
  return text.substr(0, at);
}

std::string_view trim_end_white_space(std::string_view text) {
  while (!text.empty()) {
    // Find where the last scalar value begins: step back over continuation bytes.
    std::size_t start = text.size() - 1;
    // Steps back at most three bytes, since no well-formed sequence is longer than four.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const auto d = decode_utf8(text.substr(start));
    // Trimming stops at the first end that is not exactly one well-formed White_Space scalar, so
    // an ill-formed tail is kept.
    if (!d || start + d->length != text.size() || !is_unicode_white_space(d->value)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

// The value must be a scalar value below U+110000; 0xE9, for instance, gives C3 A9.
void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace tovik::shell
