// Trimming and upper-casing of shortcut texts and settings lines.

#include "quick_search/text.hpp"

#include <cstddef>

#include "shell/text.hpp"

namespace tovik::quick_search::text {
namespace {

// The scalar value at text[i] of valid UTF-8, moving i past it. Should a stray byte slip
// through, it counts as one character that is neither white space nor ASCII.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto decoded = shell::decode_utf8(text.substr(i));
  i += decoded ? decoded->length : 1;
  return decoded ? decoded->value : U'\uFFFD';
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t cp = next_scalar(text, i);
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
    char32_t cp = next_scalar(text, i);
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
