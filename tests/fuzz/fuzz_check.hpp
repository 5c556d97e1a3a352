#pragma once
// What every fuzz target shares: a check that stops the run with a readable message, and
// a strict UTF-8 test written apart from the code under test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tovik::fuzz {

[[noreturn]] inline void fail(const char* condition, std::string_view what, const char* file,
                              int line) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n  %.*s\n", file, line, condition,
               static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool is_strict_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      value = b & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      value = (value << 6) | (c & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000)) return false;
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace tovik::fuzz

// Stops the run when a property does not hold; `what` says with which values.
#define FUZZ_CHECK(condition, what)                                \
  do {                                                             \
    if (!(condition)) {                                            \
      ::tovik::fuzz::fail(#condition, (what), __FILE__, __LINE__); \
    }                                                              \
  } while (false)
