// WTF-8 <-> UTF-16.

#include "wtf8.hpp"

#include "tovik/text.hpp"

namespace tovik::platform::win32 {
namespace {

bool is_lead_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_trail_surrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes the sequence at the front of `text` and drops it; nothing when it is malformed.
// Surrogate code points are accepted: that is what WTF-8 adds to UTF-8.
std::optional<char32_t> take_code_point(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t smallest = 0;
  if (first < 0x80) {
    length = 1, c = first;
  } else if (first >= 0xC0 && first < 0xE0) {
    length = 2, c = first & 0x1F, smallest = 0x80;
  } else if (first >= 0xE0 && first < 0xF0) {
    length = 3, c = first & 0x0F, smallest = 0x800;
  } else if (first >= 0xF0 && first < 0xF5) {
    length = 4, c = first & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < smallest || c > 0x10FFFF) return std::nullopt;
  text.remove_prefix(length);
  return c;
}

}  // namespace

std::string utf16_to_wtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (is_lead_surrogate(c) && i + 1 < text.size() &&
        is_trail_surrogate(static_cast<char16_t>(text[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    // The encoding is UTF-8's; WTF-8 only lets surrogates through it as well.
    text::append_utf8(out, c);
  }
  return out;
}

std::optional<std::wstring> wtf8_to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  bool after_lead = false;
  while (!text.empty()) {
    const std::optional<char32_t> c = take_code_point(text);
    if (!c) return std::nullopt;
    if (after_lead && is_trail_surrogate(*c)) return std::nullopt;
    after_lead = is_lead_surrogate(*c);
    if (*c < 0x10000) {
      out += static_cast<wchar_t>(*c);
    } else {
      out += static_cast<wchar_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace tovik::platform::win32
