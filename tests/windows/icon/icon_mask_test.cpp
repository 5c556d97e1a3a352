// The program carries mask.ico as icon resource 32512: every alpha byte is 0, so the
// transparency comes from the mask (opaque on the left half, transparent on the right
// half and on the bottom row).
#include <gtest/gtest.h>

#include "icon_test_support.hpp"
#include "tovik/win32/window_icon.hpp"

namespace {

using tovik::test::pixel;
using tovik::test::Rgba;

TEST(WindowIcon, TakesAlphaFromTheMaskWhenAllAlphaIsZero) {
  const auto icon = tovik::win32::load_window_icon();
  ASSERT_TRUE(icon.has_value());
  const std::uint32_t n = icon->width;
  ASSERT_EQ(icon->height, n);
  ASSERT_EQ(icon->rgba.size(), std::size_t{n} * n * 4);

  EXPECT_EQ(pixel(*icon, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*icon, n - 1, 0), (Rgba{0, 255, 0, 0}));
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      const int expected = x < n / 2 && y != n - 1 ? 255 : 0;
      ASSERT_EQ(pixel(*icon, x, y)[3], expected) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(pixel(*icon, n / 4, n / 2), (Rgba{70, 60, 50, 255}));
}

}  // namespace
