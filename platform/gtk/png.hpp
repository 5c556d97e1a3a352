#pragma once
// PNG decoding for the window icon, with gdk-pixbuf.

#include <optional>
#include <string_view>

#include "tovik/rgba_image.hpp"

namespace tovik::platform::gtk {

// Decodes a PNG image into RGBA bytes; nullopt when it does not decode.
std::optional<RgbaImage> decode_png(std::string_view png);

}  // namespace tovik::platform::gtk
