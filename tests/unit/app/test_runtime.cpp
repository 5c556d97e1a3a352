// The two backend services the context asks for, as a test double: the context only
// carries what they give.

#include "tovik/runtime.hpp"

namespace tovik::platform {

std::vector<std::string> bridge_page_scripts() {
  return {"/* test bridge */"};
}

std::optional<RgbaImage> decode_png(std::string_view png) {
  // Enough to see that the context hands over the icon bytes it found.
  if (png.size() < 8 || png.substr(1, 3) != "PNG") return std::nullopt;
  return RgbaImage{std::vector<std::uint8_t>(4, 0xff), 1, 1};
}

}  // namespace tovik::platform
