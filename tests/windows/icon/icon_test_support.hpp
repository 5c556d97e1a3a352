// Shared helpers of the window-icon test programs.
#pragma once

#include <array>
#include <cstdint>

#include "tovik/rgba_image.hpp"

namespace tovik::test {

// The RGBA bytes of pixel (x, y), counted from the top-left corner.
inline std::array<int, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

using Rgba = std::array<int, 4>;

}  // namespace tovik::test
