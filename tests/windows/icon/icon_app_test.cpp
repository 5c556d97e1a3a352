// The program carries the real icons/icon.ico (PNG-compressed images) as resource 32512.
#include <gtest/gtest.h>

#include "icon_test_support.hpp"
#include "tovik/win32/window_icon.hpp"

namespace {

using tovik::test::pixel;

TEST(WindowIcon, LoadsTheProgramIcon) {
  const auto icon = tovik::win32::load_window_icon();
  ASSERT_TRUE(icon.has_value());
  const std::uint32_t n = icon->width;
  EXPECT_EQ(n, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON)));
  ASSERT_EQ(icon->rgba.size(), std::size_t{n} * icon->height * 4);
  // Rounded corners are transparent; the blue square around the mark is opaque.
  EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
  EXPECT_EQ(pixel(*icon, n - 1, n - 1)[3], 0);
  const auto field = pixel(*icon, n / 4, n / 2);
  EXPECT_EQ(field[3], 255);
  EXPECT_GT(field[2], field[0]);  // more blue than red
}

}  // namespace
