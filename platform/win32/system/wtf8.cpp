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

}  // namespace

std::string utf16_to_wtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast reads each unit as a 16-bit value, so a lone surrogate stays a code point of its
    // own.
    char32_t c = static_cast<char16_t>(text[i]);
    if (is_lead_surrogate(c) && i + 1 < text.size() &&
        is_trail_surrogate(static_cast<char16_t>(text[i + 1]))) {
      // A lead and a trail combine: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
    // Surrogate code points are accepted: that is what WTF-8 adds to UTF-8.
    const std::optional<text::Decoded> d = text::decode_utf8(text, text::Surrogates::kAccepted);
    if (!d) return std::nullopt;
    text.remove_prefix(d->length);
    const char32_t c = d->value;
    // Two separate three-byte surrogates would join into a pair on output, so the round trip would
    // not give the same bytes back. Only the four-byte form is taken.
    if (after_lead && is_trail_surrogate(c)) return std::nullopt;
    after_lead = is_lead_surrogate(c);
    if (c < 0x10000) {
      out += static_cast<wchar_t>(c);
    } else {
      // Splitting reverses the pairing: 0x1F600 - 0x10000 = 0xF600 gives lead D83D and trail DE00.
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace tovik::platform::win32
