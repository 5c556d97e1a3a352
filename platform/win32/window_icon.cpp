#include "tovik/win32/window_icon.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace tovik::win32 {
namespace {

bool is_valid(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Owns what GetIconInfo and LoadImageW gave: both bitmaps and the icon are released on
// every way out, including an allocation failure while the pixels are converted.
class IconParts {
 public:
  IconParts(HICON icon, ICONINFO info) : icon_(icon), info_(info) {}
  IconParts(const IconParts&) = delete;
  IconParts& operator=(const IconParts&) = delete;
  ~IconParts() {
    if (is_valid(info_.hbmColor)) {
      DeleteObject(info_.hbmColor);
    }
    if (is_valid(info_.hbmMask)) {
      DeleteObject(info_.hbmMask);
    }
    DestroyIcon(icon_);
  }

  HBITMAP color() const { return info_.hbmColor; }
  HBITMAP mask() const { return info_.hbmMask; }

 private:
  HICON icon_;
  ICONINFO info_;
};

}  // namespace

std::int32_t icon_side(int metric) {
  return metric < 1 ? 32 : metric;
}

std::optional<std::vector<std::uint8_t>> read_bitmap_pixels(HBITMAP bitmap, std::int32_t width,
                                                            std::int32_t height) {
  // A negative side is no size at all (and -INT32_MIN does not exist as a height).
  if (width < 0 || height < 0) {
    return std::nullopt;
  }
  std::int64_t pixels = 0;
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(std::int64_t{width}, std::int64_t{height}, &pixels) ||
      __builtin_mul_overflow(pixels, std::int64_t{4}, &bytes)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes), 0);

  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = width;
  request.bmiHeader.biHeight = -height;  // negative: rows from top to bottom
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;

  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    return std::nullopt;
  }
  const int lines =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), buffer.data(), &request, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != height) {
    return std::nullopt;
  }
  return buffer;
}

std::optional<RgbaImage> load_window_icon() {
  const std::int32_t width = icon_side(GetSystemMetrics(SM_CXICON));
  const std::int32_t height = icon_side(GetSystemMetrics(SM_CYICON));

  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) {
    return std::nullopt;
  }
  HANDLE loaded = LoadImageW(module, MAKEINTRESOURCEW(kWindowIconResource), IMAGE_ICON, width,
                             height, LR_DEFAULTCOLOR);
  if (!is_valid(loaded)) {
    return std::nullopt;
  }
  HICON icon = static_cast<HICON>(loaded);
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) {
    DestroyIcon(icon);
    return std::nullopt;
  }
  const IconParts parts(icon, info);

  // An icon without a colour bitmap is monochrome: refused.
  if (!is_valid(parts.color())) {
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> pixels =
      read_bitmap_pixels(parts.color(), width, height);
  if (!pixels) {
    return std::nullopt;
  }
  std::vector<std::uint8_t>& bgra = *pixels;
  const std::size_t count = bgra.size() / 4;

  // A colour bitmap whose fourth bytes are all 0 has no alpha channel: its transparency
  // is in the mask, where black means opaque and white transparent.
  bool has_alpha = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (bgra[4 * i + 3] != 0) {
      has_alpha = true;
      break;
    }
  }
  if (!has_alpha) {
    const std::optional<std::vector<std::uint8_t>> mask =
        read_bitmap_pixels(parts.mask(), width, height);
    if (!mask) {
      return std::nullopt;
    }
    const std::size_t n = std::min(count, mask->size() / 4);
    for (std::size_t i = 0; i < n; ++i) {
      bgra[4 * i + 3] = (*mask)[4 * i] == 0 ? 255 : 0;
    }
  }

  for (std::size_t i = 0; i < count; ++i) {
    std::swap(bgra[4 * i], bgra[4 * i + 2]);
  }
  return RgbaImage{std::move(bgra), static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height)};
}

}  // namespace tovik::win32
