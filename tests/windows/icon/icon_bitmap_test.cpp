// This program carries no icon resource 32512, and tests the bitmap reader directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tovik/win32/window_icon.hpp"

namespace {

using tovik::win32::read_bitmap_pixels;

TEST(WindowIcon, NoResourceGivesNoIcon) {
  EXPECT_FALSE(tovik::win32::load_window_icon().has_value());
}

TEST(WindowIcon, SideBelowOneCountsAs32) {
  const std::pair<int, std::int32_t> cases[] = {{0, 32}, {-5, 32}, {1, 1}, {32, 32}, {48, 48}};
  for (const auto& [metric, side] : cases) {
    EXPECT_EQ(tovik::win32::icon_side(metric), side) << metric;
  }
}

// A 2 x 3 bitmap whose pixels are numbered from the top-left corner.
class Bitmap : public ::testing::Test {
 protected:
  void SetUp() override {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = -3;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap_, nullptr);
    for (std::uint8_t i = 0; i < 24; ++i) {
      expected_.push_back(static_cast<std::uint8_t>(i * 10 + 1));
    }
    std::memcpy(bits, expected_.data(), expected_.size());
  }
  void TearDown() override { DeleteObject(bitmap_); }

  HBITMAP bitmap_ = nullptr;
  std::vector<std::uint8_t> expected_;
};

TEST_F(Bitmap, ReadsTopDownBytesUnchanged) {
  EXPECT_EQ(read_bitmap_pixels(bitmap_, 2, 3), expected_);
}

TEST_F(Bitmap, RefusesBadSizesAndHandles) {
  constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t small = std::numeric_limits<std::int32_t>::min();
  EXPECT_FALSE(read_bitmap_pixels(bitmap_, 2, 5).has_value());  // fewer lines than asked
  EXPECT_FALSE(read_bitmap_pixels(nullptr, 2, 3).has_value());
  EXPECT_FALSE(read_bitmap_pixels(bitmap_, -2, 3).has_value());
  EXPECT_FALSE(read_bitmap_pixels(bitmap_, 2, -3).has_value());
  EXPECT_FALSE(read_bitmap_pixels(bitmap_, small, small).has_value());
  EXPECT_FALSE(read_bitmap_pixels(bitmap_, big, small).has_value());
}

}  // namespace
