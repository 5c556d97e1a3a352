// The default window icon, read from the program's own icon resource with GDI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tovik/rgba_image.hpp"

namespace tovik::win32 {

// The resource identifier of the program's icon group.
inline constexpr WORD kWindowIconResource = 32512;

// Loads icon resource 32512 of the running program at the system's icon size and
// converts it to RGBA. Every failure (no resource, a monochrome icon, unreadable
// bitmaps) gives no icon; every handle obtained is released either way.
std::optional<RgbaImage> load_window_icon();

// One side of the icon from a system metric: a value below 1 counts as 32.
std::int32_t icon_side(int metric);

// The bitmap as width x height top-down 32-bit pixels (blue, green, red, fourth byte),
// or nothing when the size overflows or GetDIBits does not copy every line.
std::optional<std::vector<std::uint8_t>> read_bitmap_pixels(HBITMAP bitmap, std::int32_t width,
                                                            std::int32_t height);

}  // namespace tovik::win32
