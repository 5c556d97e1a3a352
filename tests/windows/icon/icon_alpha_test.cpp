// The program carries alpha.ico as icon resource 32512: an image with a real alpha
// channel whose mask is all white. Reading the mask would make every pixel transparent.
#include <gtest/gtest.h>

#include "icon_test_support.hpp"
#include "tovik/win32/window_icon.hpp"

namespace {

using tovik::test::pixel;
using tovik::test::Rgba;

TEST(WindowIcon, KeepsRealAlphaInRgbaOrderTopDown) {
  const auto icon = tovik::win32::load_window_icon();
  ASSERT_TRUE(icon.has_value());
  const std::uint32_t n = icon->width;
  EXPECT_EQ(n, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON)));
  EXPECT_EQ(icon->height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYICON)));
  ASSERT_EQ(icon->rgba.size(), std::size_t{n} * icon->height * 4);

  EXPECT_EQ(pixel(*icon, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*icon, 1, 0), (Rgba{0, 255, 0, 128}));
  EXPECT_EQ(pixel(*icon, n - 1, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*icon, 0, n - 1), (Rgba{30, 20, 10, 40}));
  EXPECT_EQ(pixel(*icon, n / 2, n / 2), (Rgba{100, 100, 100, 255}));
}

}  // namespace
