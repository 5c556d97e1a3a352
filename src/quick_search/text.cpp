#include "quick_search/text.hpp"

#include <cstddef>
#include <cstdint>

#include "shell/text.hpp"

namespace tovik::quick_search::text {
namespace {

// Decodes the code point at text[i] of valid UTF-8 and advances i past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  auto cont = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
  while (i < n) {
    unsigned char b0 = at(i);
    if (b0 < 0x80) {
      i += 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (!cont(i + 1) || !cont(i + 2)) return false;
      unsigned char b1 = at(i + 1);
      if (b0 == 0xE0 && b1 < 0xA0) return false;   // overlong
      if (b0 == 0xED && b1 >= 0xA0) return false;  // surrogate
      i += 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
      unsigned char b1 = at(i + 1);
      if (b0 == 0xF0 && b1 < 0x90) return false;   // overlong
      if (b0 == 0xF4 && b1 >= 0x90) return false;  // above U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t cp = next_code_point(text, i);
    if (!shell::is_unicode_white_space(cp)) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::optional<std::string> ascii_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next_code_point(text, i);
    if (cp < 0x80) {
      char c = static_cast<char>(cp);
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      continue;
    }
    switch (cp) {
      case U'\u00DF':
        out += "SS";
        break;  // ß
      case U'\u0131':
        out += "I";
        break;  // dotless i
      case U'\u017F':
        out += "S";
        break;  // long s
      case U'\uFB00':
        out += "FF";
        break;
      case U'\uFB01':
        out += "FI";
        break;
      case U'\uFB02':
        out += "FL";
        break;
      case U'\uFB03':
        out += "FFI";
        break;
      case U'\uFB04':
        out += "FFL";
        break;
      case U'\uFB05':
        out += "ST";
        break;
      case U'\uFB06':
        out += "ST";
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace tovik::quick_search::text
