// The program carries faint.ico as icon resource 32512: every alpha byte is 1 but the
// bottom-right one, and the mask is opaque on the left half. Any alpha byte above 0 makes
// the colour bitmap's alpha the icon's, however faint; the mask must not be read.
#include <gtest/gtest.h>

#include "icon_test_support.hpp"
#include "tovik/win32/window_icon.hpp"

namespace {

using tovik::test::pixel;
using tovik::test::Rgba;

TEST(WindowIcon, KeepsAlphaThatIsNeverOpaque) {
  const auto icon = tovik::win32::load_window_icon();
  ASSERT_TRUE(icon.has_value());
  const std::uint32_t n = icon->width;
  ASSERT_EQ(icon->height, n);
  ASSERT_EQ(icon->rgba.size(), std::size_t{n} * n * 4);

  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      const int expected = x == n - 1 && y == n - 1 ? 0 : 1;
      ASSERT_EQ(pixel(*icon, x, y), (Rgba{60, 50, 40, expected})) << "pixel " << x << "," << y;
    }
  }
}

}  // namespace
