// A plain RGBA picture: width x height pixels of four bytes (red, green, blue, alpha),
// rows from top to bottom, each row left to right, nothing between rows.
#pragma once

#include <cstdint>
#include <vector>

namespace tovik {

struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const RgbaImage&) const = default;
};

}  // namespace tovik
