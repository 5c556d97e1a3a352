// The program carries mono.ico as icon resource 32512: a 1-bit icon, which Windows loads
// without a colour bitmap.
#include <gtest/gtest.h>

#include "tovik/win32/window_icon.hpp"

namespace {

TEST(WindowIcon, RefusesAMonochromeIcon) {
  // The resource is there and loads; only its kind is refused.
  HANDLE loaded = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 0, 0,
                             LR_DEFAULTCOLOR | LR_DEFAULTSIZE);
  ASSERT_NE(loaded, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(static_cast<HICON>(loaded), &info));
  EXPECT_EQ(info.hbmColor, nullptr);
  DeleteObject(info.hbmMask);
  DestroyIcon(static_cast<HICON>(loaded));

  EXPECT_FALSE(tovik::win32::load_window_icon().has_value());
}

}  // namespace
